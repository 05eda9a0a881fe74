// SPDX-License-Identifier: MIT
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// AVX2 forms of the release levels' arithmetic, compiled for that instruction set
// function by function (the target attribute; the rest of the library stays SSE2) and
// used only where the processor has it (hg::WideReleaseLevels): x86_64, GCC or Clang.
// Not on Windows, where mingw-w64's GCC does not align the stack to 32 bytes for the
// spills of 32-byte vectors.
#if defined(__SSE2__) && defined(__x86_64__) && !defined(_WIN32) && !defined(HG_BLOCK_SCALAR)
#include <immintrin.h>
#define HG_WIDE_LANES 1
#define HG_AVX2 __attribute__((target("avx2")))
#else
#define HG_WIDE_LANES 0
#endif

// Natural logarithm and exponential in double precision, written out in plain IEEE
// arithmetic so that the release curve is the same bit for bit on every compiler,
// C library and target, and so that the audio path calls into no library.
// Both are accurate to about one unit in the last place of a double.
//
// Every constant below is given with its formula. tests/engine/ExactMathTest.cpp works
// ln 2, 1 / ln 2, the two limits of exp and every row of kExp2Fraction out anew from
// their formulas in double-double arithmetic and compares them, and pins the exact
// result bits of both functions for a table of inputs.
namespace hg {

double ExactLog(double x);

namespace detail {

// ln 2 split in two so that k ln 2 can be formed exactly: kLn2Hi is ln 2 truncated to
// 32 significant bits (the low 21 bits of its mantissa are zero), so k * kLn2Hi is exact
// for |k| < 2^21, and kLn2Lo is ln 2 - kLn2Hi rounded to a double.
inline constexpr double kLn2Hi = 0x1.62e42feep-1;        // 6.93147180369123816490e-01
inline constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;  // 1.90821492927058770002e-10
// 1 / ln 2, rounded to a double.
inline constexpr double kInvLn2 = 0x1.71547652b82fep+0;  // 1.44269504088896338700e+00

// exp(x) overflows above ln(DBL_MAX) = 1024 ln 2 + ln(1 - 2^-53), rounded to a double,
// and rounds to zero below ln(2^-1075) = -1075 ln 2 (half the smallest subnormal),
// rounded to a double.
inline constexpr double kExpOverflow = 0x1.62e42fefa39efp+9;    // 709.782712893384
inline constexpr double kExpUnderflow = -0x1.74910d52d3052p+9;  // -745.1332191019412

// 1.5 * 2^52: a double of magnitude below 2^51 added to it is rounded to an integer
// (to nearest, ties to even), which the low bits of the sum's mantissa then hold.
inline constexpr double kRoundingShift = 0x1.8p52;  // 6755399441055744

// The smallest normal double, 2^-1022 (DBL_MIN), and the factor 2^54 that brings every
// subnormal into the normal range.
inline constexpr double kSmallestNormal = 0x1p-1022;  // 2.2250738585072014e-308
inline constexpr double kSubnormalScale = 0x1p54;     // 18014398509481984

// The square root of 2 rounded to a double: log's reduction keeps the mantissa m within
// sqrt(1/2) <= m < sqrt(2).
inline constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;  // 1.4142135623730951

// 2^k for k in the normal exponent range -1022..1023.
inline double PowerOfTwo(int k) {
  return std::bit_cast<double>(static_cast<uint64_t>(k + 1023) << 52);
}

}  // namespace detail

// 2^(j/32) for j = 0..31, for exp's reduction: the double nearest to it, and the rest
// 2^(j/32) minus that double, rounded to a double (the test above checks every row).
alignas(16) inline constexpr double kExp2Fraction[32][2] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
    {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
    {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
    {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
    {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
    {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
    {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
    {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
    {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
    {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
    {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
    {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
    {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
    {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
    {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
    {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
    {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
    {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
    {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
    {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
    {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
    {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
    {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
    {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
    {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
    {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
    {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
    {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
    {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54},
};

// Inline: the release step of every half-wave calls it.
inline double ExactExp(double x) {
  using namespace detail;
  if (x != x) {
    return x;
  }
  if (x > kExpOverflow) {
    return std::numeric_limits<double>::infinity();
  }
  if (x < kExpUnderflow) {
    return 0.0;
  }
  // x = (32 m + j) ln2 / 32 + r with |r| <= ln2 / 64, exp(x) = 2^m 2^(j/32) exp(r). Adding
  // kRoundingShift rounds x 32 / ln2 to the integer k = 32 m + j, held in the low bits;
  // |k| < 2^16, so kd * (kLn2Hi / 32) is exact.
  const double shifted = x * (32.0 * kInvLn2) + kRoundingShift;
  const int32_t k = static_cast<int32_t>(static_cast<uint32_t>(std::bit_cast<uint64_t>(shifted)));
  const double kd = shifted - kRoundingShift;
  const double r = (x - kd * (kLn2Hi / 32.0)) - kd * (kLn2Lo / 32.0);
  // exp(r) - 1 = r + r^2 q(r), q(r) = 1/2! + r/3! + ... + r^5/7! (Taylor's series, cut
  // where the next term, r^8 / 8! < 1e-20, no longer shows in a double), in Estrin's form.
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double q = ((1.0 / 2.0 + r * (1.0 / 6.0)) + r2 * (1.0 / 24.0 + r * (1.0 / 120.0))) +
                   r4 * (1.0 / 720.0 + r * (1.0 / 5040.0));
  const double p = r + r2 * q;
  const double* const fraction = kExp2Fraction[k & 31];
  const double sum = fraction[0] + (fraction[1] + fraction[0] * p);
  const int m = k >> 5;
  if (m > 1023) {
    return sum * PowerOfTwo(1023) * PowerOfTwo(m - 1023);
  }
  if (m < -1022) {
    return sum * PowerOfTwo(-1022) * PowerOfTwo(m + 1022);
  }
  return sum * PowerOfTwo(m);
}

namespace detail {

// One row per top seven mantissa bits i of a float in [1, 2): invc, the float nearest to
// 1 / (1 + (i + 0.5) / 128), and logc = -ExactLog(invc), the logarithm of 1 / invc.
// Generated by hg_exact_log_check --table (tests/engine/ExactLogCheck.cpp) from ExactLog
// itself; ExactMathTest works every row out anew and compares the bits.
struct TLogRow {
  float invc;
  double logc;
};
// One row a line, as hg_exact_log_check --table prints them:
// clang-format off
inline constexpr TLogRow kLogTable[128] = {
    {0x1.fe01fep-1f, 0x1.ff00ac2b10bcp-9},
    {0x1.fa11cap-1f, 0x1.7dc49e7810addp-7},
    {0x1.f6310ap-1f, 0x1.3cea5df46a5c8p-6},
    {0x1.f25f64p-1f, 0x1.b9fc0afaf91a1p-6},
    {0x1.ee9c8p-1f, 0x1.1b0d90923d99p-5},
    {0x1.eae808p-1f, 0x1.58a5b57c8e4dcp-5},
    {0x1.e741aap-1f, 0x1.95c836cc8e3f4p-5},
    {0x1.e3a918p-1f, 0x1.d276b22db0b5dp-5},
    {0x1.e01e02p-1f, 0x1.075982498e472p-4},
    {0x1.dca01ep-1f, 0x1.253f6120a1419p-4},
    {0x1.d92f22p-1f, 0x1.42edcd9a646f2p-4},
    {0x1.d5cac8p-1f, 0x1.60658ad3750c4p-4},
    {0x1.d272cap-1f, 0x1.7da76907b12cfp-4},
    {0x1.cf26e6p-1f, 0x1.9ab42252033afp-4},
    {0x1.cbe6dap-1f, 0x1.b78c7d2b0edbp-4},
    {0x1.c8b266p-1f, 0x1.d4313a96cb361p-4},
    {0x1.c5894ep-1f, 0x1.f0a30391162cap-4},
    {0x1.c26b54p-1f, 0x1.06714f3ca5972p-3},
    {0x1.bf583ep-1f, 0x1.14785c6e742bep-3},
    {0x1.bc4fd6p-1f, 0x1.2266f328a5acep-3},
    {0x1.b951e2p-1f, 0x1.303d74c647fddp-3},
    {0x1.b65e2ep-1f, 0x1.3dfc2c26cc62bp-3},
    {0x1.b37484p-1f, 0x1.4ba37269a55fp-3},
    {0x1.b094b4p-1f, 0x1.5933896982097p-3},
    {0x1.adbe88p-1f, 0x1.66acd4072ad51p-3},
    {0x1.aaf1d2p-1f, 0x1.740f93fc037bap-3},
    {0x1.a82e66p-1f, 0x1.815c059c357ffp-3},
    {0x1.a5741p-1f, 0x1.8e92902886d46p-3},
    {0x1.a2c2a8p-1f, 0x1.9bb36547dfb89p-3},
    {0x1.a01a02p-1f, 0x1.a8becdf082f1cp-3},
    {0x1.9d79f2p-1f, 0x1.b5b51740fb5acp-3},
    {0x1.9ae24ep-1f, 0x1.c2968890c18cbp-3},
    {0x1.9852fp-1f, 0x1.cf6359209c5eep-3},
    {0x1.95cbbp-1f, 0x1.dc1bcdcabec8bp-3},
    {0x1.934c68p-1f, 0x1.e8c0250aa5a6p-3},
    {0x1.90d4f2p-1f, 0x1.f550a0ecb7b4bp-3},
    {0x1.8e6528p-1f, 0x1.00e6c38ad501ep-2},
    {0x1.8bfce8p-1f, 0x1.071b860cd590dp-2},
    {0x1.899c1p-1f, 0x1.0d46b3d9ab75p-2},
    {0x1.87427cp-1f, 0x1.13686fa13a8b1p-2},
    {0x1.84f00cp-1f, 0x1.1980d3454237p-2},
    {0x1.82a4ap-1f, 0x1.1f8ffa248a2f3p-2},
    {0x1.806018p-1f, 0x1.2596011df763ap-2},
    {0x1.7e2256p-1f, 0x1.2b93013789d31p-2},
    {0x1.7beb3ap-1f, 0x1.31871a414419p-2},
    {0x1.79baa6p-1f, 0x1.37726827fd863p-2},
    {0x1.779082p-1f, 0x1.3d54f7e81f71cp-2},
    {0x1.756cacp-1f, 0x1.432ef2f84e814p-2},
    {0x1.734f0cp-1f, 0x1.490068ec009d2p-2},
    {0x1.713786p-1f, 0x1.4ec9758200275p-2},
    {0x1.6f2602p-1f, 0x1.548a2aa6dd268p-2},
    {0x1.6d1a62p-1f, 0x1.5a42ac334cfe4p-2},
    {0x1.6b149p-1f, 0x1.5ff308ea793dbp-2},
    {0x1.691474p-1f, 0x1.659b56383e1f4p-2},
    {0x1.6719f4p-1f, 0x1.6b3bb05b59444p-2},
    {0x1.6524f8p-1f, 0x1.70d42f1789237p-2},
    {0x1.63356cp-1f, 0x1.7664dfcb9dbd2p-2},
    {0x1.614b36p-1f, 0x1.7bede21f7afc4p-2},
    {0x1.5f6644p-1f, 0x1.816f3fb20d49fp-2},
    {0x1.5d867cp-1f, 0x1.86e91a5b30ba1p-2},
    {0x1.5babccp-1f, 0x1.8c5b7dad8b48dp-2},
    {0x1.59d62p-1f, 0x1.91c67bf45a84cp-2},
    {0x1.58056p-1f, 0x1.972a345135158p-2},
    {0x1.56397cp-1f, 0x1.9c86af25c0864p-2},
    {0x1.54725ep-1f, 0x1.a1dc07915b998p-2},
    {0x1.52aff6p-1f, 0x1.a72a47a2bd9fp-2},
    {0x1.50f22ep-1f, 0x1.ac718c598b0e4p-2},
    {0x1.4f38f6p-1f, 0x1.b1b1e177dfc5cp-2},
    {0x1.4d843cp-1f, 0x1.b6eb599bcf35dp-2},
    {0x1.4bd3eep-1f, 0x1.bc1e083cdad0ap-2},
    {0x1.4a27fap-1f, 0x1.c14a01ad5f034p-2},
    {0x1.488052p-1f, 0x1.c66f4ea3f6ff8p-2},
    {0x1.46dce4p-1f, 0x1.cb8e04fcd7ad4p-2},
    {0x1.453d9ep-1f, 0x1.d0a63b7321e65p-2},
    {0x1.43a274p-1f, 0x1.d5b7f6a62c696p-2},
    {0x1.420b52p-1f, 0x1.dac35526c5958p-2},
    {0x1.40782ep-1f, 0x1.dfc856946d5c7p-2},
    {0x1.3ee8f4p-1f, 0x1.e4c71b0e87705p-2},
    {0x1.3d5d9ap-1f, 0x1.e9bfa37586206p-2},
    {0x1.3bd60ep-1f, 0x1.eeb20b000ddf8p-2},
    {0x1.3a5244p-1f, 0x1.f39e5a4011e6p-2},
    {0x1.38d22ep-1f, 0x1.f884a0dbe9edp-2},
    {0x1.3755bep-1f, 0x1.fd64ef2361583p-2},
    {0x1.35dce6p-1f, 0x1.011fab085ff8ap-1},
    {0x1.34679ap-1f, 0x1.0389f052e6342p-1},
    {0x1.32f5cep-1f, 0x1.05f14d38645a4p-1},
    {0x1.318776p-1f, 0x1.0855c7c6b4511p-1},
    {0x1.301c82p-1f, 0x1.0ab76d0ee14d7p-1},
    {0x1.2eb4eap-1f, 0x1.0d163d019d6b8p-1},
    {0x1.2d50ap-1f, 0x1.0f7241e9b497ep-1},
    {0x1.2bef98p-1f, 0x1.11cb83007cd02p-1},
    {0x1.2a91cap-1f, 0x1.142200ec43d4dp-1},
    {0x1.293726p-1f, 0x1.1675ca44ba60fp-1},
    {0x1.27dfa4p-1f, 0x1.18c6e0335cf09p-1},
    {0x1.268b38p-1f, 0x1.1b154affda2ap-1},
    {0x1.2539d8p-1f, 0x1.1d610fbe77003p-1},
    {0x1.23eb7ap-1f, 0x1.1faa33be7095p-1},
    {0x1.22a012p-1f, 0x1.21f0c0105beecp-1},
    {0x1.215798p-1f, 0x1.2434b6fc83934p-1},
    {0x1.201202p-1f, 0x1.26761e85430eap-1},
    {0x1.1ecf44p-1f, 0x1.28b5007b60783p-1},
    {0x1.1d8f56p-1f, 0x1.2af15fd0640bp-1},
    {0x1.1c523p-1f, 0x1.2d2b3fa2edc9ep-1},
    {0x1.1b17c6p-1f, 0x1.2f62aa7b0954ap-1},
    {0x1.19e012p-1f, 0x1.3197a0487fe6cp-1},
    {0x1.18ab08p-1f, 0x1.33ca2c0b28996p-1},
    {0x1.1778a2p-1f, 0x1.35fa4e1336ea2p-1},
    {0x1.1648d6p-1f, 0x1.38280e2b8798bp-1},
    {0x1.151b9ap-1f, 0x1.3a53745debdfap-1},
    {0x1.13f0e8p-1f, 0x1.3c7c81877320fp-1},
    {0x1.12c8b8p-1f, 0x1.3ea33a5eb2f61p-1},
    {0x1.11a302p-1f, 0x1.40c7a3ca0dcebp-1},
    {0x1.107fbcp-1f, 0x1.42e9c6a1f80bfp-1},
    {0x1.0f5eep-1f, 0x1.4509a4733bb0cp-1},
    {0x1.0e4066p-1f, 0x1.472742b53aab3p-1},
    {0x1.0d2446p-1f, 0x1.4942a7102fc0dp-1},
    {0x1.0c0a78p-1f, 0x1.4b5bd75d6e276p-1},
    {0x1.0af2f8p-1f, 0x1.4d72d1fb9fd0bp-1},
    {0x1.09ddbap-1f, 0x1.4f87a4c3026ebp-1},
    {0x1.08cabcp-1f, 0x1.519a4a87a345p-1},
    {0x1.07b9f2p-1f, 0x1.53aad18999b82p-1},
    {0x1.06ab5ap-1f, 0x1.55b934dd40bcep-1},
    {0x1.059eeap-1f, 0x1.57c57f416f191p-1},
    {0x1.04949cp-1f, 0x1.59cfb3dbae887p-1},
    {0x1.038c6cp-1f, 0x1.5bd7d20271c77p-1},
    {0x1.02865p-1f, 0x1.5ddde50149924p-1},
    {0x1.018244p-1f, 0x1.5fe1ec791891ep-1},
    {0x1.00804p-1f, 0x1.61e3f01a46467p-1},
};
// clang-format on

}  // namespace detail

// (float)ExactLog(x) for the float x, the same bits, in about a third of the time for the
// levels of attacks (floats above 1 up to FLT_MAX); any other x takes ExactLog itself.
// x = 2^e m with 1 <= m < 2; log x = e ln 2 + log(1 / invc) + log(1 + r), where
// r = m invc - 1 is exact (two 24-bit factors, a product within 2^-8 of 1) and |r| is at
// most about 2^-8, so log(1 + r) is its series up to r^7 (the next term, below 2^-67, does
// not show) in Estrin's form. This sum y and ExactLog's result both lie well within
// 2^-46 y + 2^-58 of the logarithm (their errors are a few units in the last place of a
// double); where both ends of that margin round to the same float, so does ExactLog's
// result, and that float is returned. Else (354 of the 1 073 741 823 floats above 1) the
// result is (float)ExactLog(x). hg_exact_log_check (tests/engine/ExactLogCheck.cpp)
// confirms the same bits for every float above 1; ExactMathTest for every 4099th.
inline float ExactLogOfLevel(float x) {
  using namespace detail;
  if (!(x > 1.0f && x <= std::numeric_limits<float>::max())) {
    return static_cast<float>(ExactLog(x));
  }
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const TLogRow& row = kLogTable[(bits >> 16) & 127u];
  const double e = static_cast<double>(static_cast<int32_t>(bits >> 23) - 127);
  const double m = std::bit_cast<float>((bits & 0x007FFFFFu) | 0x3F800000u);
  const double r = m * static_cast<double>(row.invc) - 1.0;
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double q = ((-1.0 / 2.0 + r * (1.0 / 3.0)) + r2 * (-1.0 / 4.0 + r * (1.0 / 5.0))) +
                   r4 * (-1.0 / 6.0 + r * (1.0 / 7.0));
  const double y = e * kLn2Hi + ((e * kLn2Lo + row.logc) + (r + r2 * q));
  const double margin = y * 0x1p-46 + 0x1p-58;
  const float low = static_cast<float>(y - margin);
  if (low == static_cast<float>(y + margin)) [[likely]] {
    return low;
  }
  return static_cast<float>(ExactLog(x));
}

#if defined(__SSE2__)
namespace detail {

// ExactExp's constants as ExactExpOfTwo takes them: each in both lanes of an aligned pair,
// one load each (a compiler left to build the pair from a scalar constant loads and
// then copies it across, two instructions).
enum TExpPair {
  kShiftScale,
  kShift,
  kLn2HiStep,
  kLn2LoStep,
  kC2,
  kC3,
  kC4,
  kC5,
  kC6,
  kC7,
  kBias,
  kExpPairs
};
alignas(16) inline constexpr double kExpPair[kExpPairs][2] = {
    {32.0 * kInvLn2, 32.0 * kInvLn2},
    {kRoundingShift, kRoundingShift},
    {kLn2Hi / 32.0, kLn2Hi / 32.0},
    {kLn2Lo / 32.0, kLn2Lo / 32.0},
    {1.0 / 2.0, 1.0 / 2.0},
    {1.0 / 6.0, 1.0 / 6.0},
    {1.0 / 24.0, 1.0 / 24.0},
    {1.0 / 120.0, 1.0 / 120.0},
    {1.0 / 720.0, 1.0 / 720.0},
    {1.0 / 5040.0, 1.0 / 5040.0},
    {0x1p0, 0x1p0},  // the bits 1023 << 52: PowerOfTwo(0)
};
inline __m128d ExpPair(TExpPair which) { return _mm_load_pd(kExpPair[which]); }

}  // namespace detail

// The largest |x| ExactExpOfTwo takes: there 2^m stays a normal number (|m| <= 1010), so
// ExactExp's ranges for an infinite, zero or subnormal result are not needed.
inline constexpr double kExpLaneBound = 700.0;

// hg::ExactExp of two lanes, each within |x| <= kExpLaneBound (the caller takes the plain
// function for any other x, NaN included), for the block-wise loop's release levels
// worked out ahead: the same operations in the same order, so the same bits. Only the
// moves differ. 2^m is built in the lanes: shifted's bits are those of 1.5 x 2^52 plus k,
// and with its low five bits cleared and shifted left by 47 they are (k >> 5) << 52 (the
// bits of 1.5 x 2^52, from bit 51 up, are shifted out), to which the bits of 1.0 add the
// exponent's bias. And the table's two rows are loaded whole, one pair each.
inline __m128d ExactExpOfTwo(__m128d x) {
  using namespace detail;
  const __m128d magic = ExpPair(kShift);
  const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, ExpPair(kShiftScale)), magic);
  const __m128i bits = _mm_castpd_si128(shifted);
  const __m128i rows = _mm_slli_epi64(_mm_and_si128(bits, _mm_set1_epi64x(31)), 4);
  const __m128d kd = _mm_sub_pd(shifted, magic);
  const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(kd, ExpPair(kLn2HiStep))),
                               _mm_mul_pd(kd, ExpPair(kLn2LoStep)));
  const __m128d r2 = _mm_mul_pd(r, r);
  const __m128d r4 = _mm_mul_pd(r2, r2);
  const auto term = [&](TExpPair a, TExpPair b) {
    return _mm_add_pd(ExpPair(a), _mm_mul_pd(r, ExpPair(b)));
  };
  const __m128d q = _mm_add_pd(_mm_add_pd(term(kC2, kC3), _mm_mul_pd(r2, term(kC4, kC5))),
                               _mm_mul_pd(r4, term(kC6, kC7)));
  const __m128d p = _mm_add_pd(r, _mm_mul_pd(r2, q));
  // kExp2Fraction's rows are 16 bytes, aligned: rows holds the byte offsets of k & 31.
  const char* const table = reinterpret_cast<const char*>(kExp2Fraction);
  const __m128d row0 =
      _mm_load_pd(reinterpret_cast<const double*>(table + _mm_cvtsi128_si32(rows)));
  const __m128d row1 = _mm_load_pd(reinterpret_cast<const double*>(
      table + _mm_cvtsi128_si32(_mm_shuffle_epi32(rows, _MM_SHUFFLE(3, 2, 3, 2)))));
  const __m128d high = _mm_unpacklo_pd(row0, row1);
  const __m128d low = _mm_unpackhi_pd(row0, row1);
  const __m128d sum = _mm_add_pd(high, _mm_add_pd(low, _mm_mul_pd(high, p)));
  const __m128i m52 = _mm_slli_epi64(_mm_andnot_si128(_mm_set1_epi64x(31), bits), 47);
  const __m128d scale = _mm_castsi128_pd(_mm_add_epi64(m52, _mm_castpd_si128(ExpPair(kBias))));
  return _mm_mul_pd(sum, scale);
}
#endif

#if HG_WIDE_LANES
namespace detail {
HG_AVX2 inline __m256d ExpTerm(__m256d r, double a, double b) {
  return _mm256_add_pd(_mm256_set1_pd(a), _mm256_mul_pd(r, _mm256_set1_pd(b)));
}
HG_AVX2 inline __m128d Exp2Row(__m128i rows, int lane) {
  const int32_t offset = lane == 0 ? _mm_cvtsi128_si32(rows) : _mm_extract_epi32(rows, 2);
  return _mm_load_pd(
      reinterpret_cast<const double*>(reinterpret_cast<const char*>(kExp2Fraction) + offset));
}
}  // namespace detail

// ExactExpOfTwo in four lanes of AVX2 (the same operations in the same order, the same
// bits; no fused multiply-add, which AVX2 does not bring and the build does not allow).
// The rows of lanes 0 and 2 go into one register, those of 1 and 3 into another, so that
// the two unpacks that part each row's high and low doubles leave them in lane order.
HG_AVX2 inline __m256d ExactExpOfFour(__m256d x) {
  using namespace detail;
  const __m256d magic = _mm256_set1_pd(kRoundingShift);
  const __m256d shifted = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(32.0 * kInvLn2)), magic);
  const __m256i bits = _mm256_castpd_si256(shifted);
  const __m256i rows = _mm256_slli_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(31)), 4);
  const __m256d kd = _mm256_sub_pd(shifted, magic);
  const __m256d r =
      _mm256_sub_pd(_mm256_sub_pd(x, _mm256_mul_pd(kd, _mm256_set1_pd(kLn2Hi / 32.0))),
                    _mm256_mul_pd(kd, _mm256_set1_pd(kLn2Lo / 32.0)));
  const __m256d r2 = _mm256_mul_pd(r, r);
  const __m256d r4 = _mm256_mul_pd(r2, r2);
  const __m256d q =
      _mm256_add_pd(_mm256_add_pd(ExpTerm(r, 1.0 / 2.0, 1.0 / 6.0),
                                  _mm256_mul_pd(r2, ExpTerm(r, 1.0 / 24.0, 1.0 / 120.0))),
                    _mm256_mul_pd(r4, ExpTerm(r, 1.0 / 720.0, 1.0 / 5040.0)));
  const __m256d p = _mm256_add_pd(r, _mm256_mul_pd(r2, q));
  const __m128i rows01 = _mm256_castsi256_si128(rows);
  const __m128i rows23 = _mm256_extracti128_si256(rows, 1);
  const __m256d even =
      _mm256_insertf128_pd(_mm256_castpd128_pd256(Exp2Row(rows01, 0)), Exp2Row(rows23, 0), 1);
  const __m256d odd =
      _mm256_insertf128_pd(_mm256_castpd128_pd256(Exp2Row(rows01, 1)), Exp2Row(rows23, 1), 1);
  const __m256d high = _mm256_unpacklo_pd(even, odd);
  const __m256d low = _mm256_unpackhi_pd(even, odd);
  const __m256d sum = _mm256_add_pd(high, _mm256_add_pd(low, _mm256_mul_pd(high, p)));
  const __m256i m52 = _mm256_slli_epi64(_mm256_andnot_si256(_mm256_set1_epi64x(31), bits), 47);
  const __m256i bias = _mm256_set1_epi64x(static_cast<int64_t>(std::bit_cast<uint64_t>(1.0)));
  return _mm256_mul_pd(sum, _mm256_castsi256_pd(_mm256_add_epi64(m52, bias)));
}
#endif

}  // namespace hg
