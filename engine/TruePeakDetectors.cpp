// SPDX-License-Identifier: MIT
#include "TruePeakDetectors.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define HG_TRUE_PEAK_SSE2 1
#else
#define HG_TRUE_PEAK_SSE2 0
#endif

namespace hg::truepeak {

// The recommendation's filter, as printed (every value a multiple of 2^-13, exact in float).
constexpr float kFilterPhases[4][kFilterTaps] = {
    {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f,
     0.1373291015625f, 0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f,
     0.0148925781250f, -0.0083007812500f},
    {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f,
     0.4650878906250f, 0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f,
     0.0330810546875f, -0.0189208984375f},
    {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f,
     0.7797851562500f, 0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f,
     0.0292968750000f, -0.0291748046875f},
    {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f,
     0.9721679687500f, 0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f,
     0.0109863281250f, 0.0017089843750f},
};

// libebur128's coefficients: for tap j of 49, m = j - 24, c = sin(m pi / F) / (m pi / F)
// (1 at m = 0) times the Hann window 0.5 (1 - cos(2 pi j / 48)), kept where |c| > 1e-6, in
// phase j mod F at tap j / F; worked out in double with glibc's sin and cos, as the library
// does, and written down here so that the readings need no library at run time.
// (tests/engine/TruePeakTest.cpp compares them with the formula and the readings with
// libebur128's own.)
constexpr double kSinc4Phases[3][12] = {
    {-0x1.5f26b9efec9a3p-13, 0x1.40dcf77a942f7p-8, -0x1.2f87b367ae721p-6, 0x1.7b00d9757bd1bp-5,
     -0x1.a7c23d684dcbcp-4, 0x1.279c9c0c598bfp-2, 0x1.cafd7af09d7ep-1, -0x1.4aaac4b2f6b5bp-3,
     0x1.1b45e95844198p-4, -0x1.ed490c918cf27p-6, 0x1.537999e444f16p-7, -0x1.abbf4a09261d8p-10},
    {-0x1.027a3b9840271p-10, 0x1.53716917af6ebp-7, -0x1.1419946ad9156p-5, 0x1.483fbcafc8e48p-4,
     -0x1.72f41ac70a7b8p-3, 0x1.40656694d7275p-1, 0x1.40656694d7275p-1, -0x1.72f41ac70a7b9p-3,
     0x1.483fbcafc8e48p-4, -0x1.1419946ad9159p-5, 0x1.53716917af6efp-7, -0x1.027a3b984028ep-10},
    {-0x1.abbf4a09261e3p-10, 0x1.537999e444f0ap-7, -0x1.ed490c918cf23p-6, 0x1.1b45e95844198p-4,
     -0x1.4aaac4b2f6b5ap-3, 0x1.cafd7af09d7ep-1, 0x1.279c9c0c598bfp-2, -0x1.a7c23d684dcbdp-4,
     0x1.7b00d9757bd1bp-5, -0x1.2f87b367ae726p-6, 0x1.40dcf77a942fdp-8, -0x1.5f26b9efec9a3p-13},
};
const double kSinc2Phase[24] = {
    -0x1.f09a57552ff78p-14, 0x1.2e7684b30bfafp-10, -0x1.c5c4de80d997ap-9, 0x1.e017146c4be94p-8,
    -0x1.ad41a0a51717cp-7,  0x1.5cce2fa798e17p-6,  -0x1.0bfeedd237e3cp-5, 0x1.909bd05fdae11p-5,
    -0x1.2ba487071e3a8p-4,  0x1.d3a243c1ad697p-4,  -0x1.a20ee339b0b88p-3, 0x1.448e17edd74dcp-1,
    0x1.448e17edd74dcp-1,   -0x1.a20ee339b0b89p-3, 0x1.d3a243c1ad698p-4,  -0x1.2ba487071e3a9p-4,
    0x1.909bd05fdae11p-5,   -0x1.0bfeedd237e3cp-5, 0x1.5cce2fa798e1ap-6,  -0x1.ad41a0a517185p-7,
    0x1.e017146c4bea4p-8,   -0x1.c5c4de80d9983p-9, 0x1.2e7684b30bfa8p-10, -0x1.f09a57552ff78p-14,
};

// Worked out in double (tests/truepeak/TruePeakTest.cpp has the formula) and rounded to
// float; newest sample first.
constexpr float kLongPhases[7][kLongTaps] = {
    {-0x1.3bb1f20000000p-17f, 0x1.8d19a00000000p-15f,  -0x1.21a4ac0000000p-13f,
     0x1.503e420000000p-12f,  -0x1.545cf00000000p-11f, 0x1.3957e40000000p-10f,
     -0x1.0cc2c40000000p-9f,  0x1.b474840000000p-9f,   -0x1.5384000000000p-8f,
     0x1.ff2f360000000p-8f,   -0x1.7822ec0000000p-7f,  0x1.11a92a0000000p-6f,
     -0x1.902d300000000p-6f,  0x1.2e58640000000p-5f,   -0x1.f5fe7a0000000p-5f,
     0x1.1983a80000000p-3f,   0x1.f2d0b80000000p-1f,   -0x1.b24a880000000p-4f,
     0x1.b39a5c0000000p-5f,   -0x1.0f36fe0000000p-5f,  0x1.6b4c960000000p-6f,
     -0x1.f27a460000000p-7f,  0x1.56096a0000000p-7f,   -0x1.cea62c0000000p-8f,
     0x1.310ce20000000p-8f,   -0x1.845a000000000p-9f,  0x1.d859d40000000p-10f,
     -0x1.0efd800000000p-10f, 0x1.203dba0000000p-11f,  -0x1.148da20000000p-12f,
     0x1.c769ba0000000p-14f,  -0x1.1e384a0000000p-15f},
    {-0x1.7c12be0000000p-16f, 0x1.ab44000000000p-14f,  -0x1.2c3ba60000000p-12f,
     0x1.5572440000000p-11f,  -0x1.54f2700000000p-10f, 0x1.36c6d80000000p-9f,
     -0x1.0889b20000000p-8f,  0x1.ab0ba00000000p-8f,   -0x1.4aa9400000000p-7f,
     0x1.f0283a0000000p-7f,   -0x1.6c50220000000p-6f,  0x1.08f2ce0000000p-5f,
     -0x1.844ab80000000p-5f,  0x1.2780780000000p-4f,   -0x1.f4adce0000000p-4f,
     0x1.3075480000000p-2f,   0x1.cc7d280000000p-1f,   -0x1.67557a0000000p-3f,
     0x1.78a0f20000000p-4f,   -0x1.db6cde0000000p-5f,  0x1.3ffbd60000000p-5f,
     -0x1.b781f60000000p-6f,  0x1.2d3cb20000000p-6f,   -0x1.9665a00000000p-7f,
     0x1.0aecf20000000p-7f,   -0x1.5215e60000000p-8f,  0x1.9889a80000000p-9f,
     -0x1.d0d9400000000p-10f, 0x1.e8faa80000000p-11f,  -0x1.cdd9d00000000p-12f,
     0x1.72e8bc0000000p-13f,  -0x1.baefba0000000p-15f},
    {-0x1.3b15740000000p-15f, 0x1.42ff840000000p-13f,  -0x1.b6ba8e0000000p-12f,
     0x1.e960360000000p-11f,  -0x1.e251d00000000p-10f, 0x1.b371240000000p-9f,
     -0x1.6fee1c0000000p-8f,  0x1.2743c80000000p-7f,   -0x1.c734640000000p-7f,
     0x1.54681a0000000p-6f,   -0x1.f2f1440000000p-6f,  0x1.6acd3e0000000p-5f,
     -0x1.0a8e5c0000000p-4f,  0x1.99114a0000000p-4f,   -0x1.62bab00000000p-3f,
     0x1.deb7400000000p-2f,   0x1.9096340000000p-1f,   -0x1.a87d7c0000000p-3f,
     0x1.cdb39e0000000p-4f,   -0x1.26ec760000000p-4f,  0x1.8eafe80000000p-5f,
     -0x1.1200880000000p-5f,  0x1.7719e40000000p-6f,   -0x1.f8a3fa0000000p-7f,
     0x1.4a1f900000000p-7f,   -0x1.9fef200000000p-8f,  0x1.f33d240000000p-9f,
     -0x1.1993960000000p-9f,  0x1.24caf80000000p-10f,  -0x1.1006f00000000p-11f,
     0x1.a9610e0000000p-13f,  -0x1.df562e0000000p-15f},
    {-0x1.a811040000000p-15f, 0x1.9240140000000p-13f, -0x1.08c6220000000p-11f,
     0x1.21fa2c0000000p-10f,  -0x1.1a3d7a0000000p-9f, 0x1.f8eac40000000p-9f,
     -0x1.a797c40000000p-8f,  0x1.5208c20000000p-7f,  -0x1.03725a0000000p-6f,
     0x1.82d5060000000p-6f,   -0x1.1b01400000000p-5f, 0x1.9b9e2e0000000p-5f,
     -0x1.2f5f8c0000000p-4f,  0x1.d5eed80000000p-4f,  -0x1.a2aa840000000p-3f,
     0x1.449ae40000000p-1f,   0x1.449ae40000000p-1f,  -0x1.a2aa840000000p-3f,
     0x1.d5eed80000000p-4f,   -0x1.2f5f8c0000000p-4f, 0x1.9b9e2e0000000p-5f,
     -0x1.1b01400000000p-5f,  0x1.82d5060000000p-6f,  -0x1.03725a0000000p-6f,
     0x1.5208c20000000p-7f,   -0x1.a797c40000000p-8f, 0x1.f8eac40000000p-9f,
     -0x1.1a3d7a0000000p-9f,  0x1.21fa2c0000000p-10f, -0x1.08c6220000000p-11f,
     0x1.9240140000000p-13f,  -0x1.a811040000000p-15f},
    {-0x1.df562e0000000p-15f, 0x1.a9610e0000000p-13f, -0x1.1006f00000000p-11f,
     0x1.24caf80000000p-10f,  -0x1.1993960000000p-9f, 0x1.f33d240000000p-9f,
     -0x1.9fef200000000p-8f,  0x1.4a1f900000000p-7f,  -0x1.f8a3fa0000000p-7f,
     0x1.7719e40000000p-6f,   -0x1.1200880000000p-5f, 0x1.8eafe80000000p-5f,
     -0x1.26ec760000000p-4f,  0x1.cdb39e0000000p-4f,  -0x1.a87d7c0000000p-3f,
     0x1.9096340000000p-1f,   0x1.deb7400000000p-2f,  -0x1.62bab00000000p-3f,
     0x1.99114a0000000p-4f,   -0x1.0a8e5c0000000p-4f, 0x1.6acd3e0000000p-5f,
     -0x1.f2f1440000000p-6f,  0x1.54681a0000000p-6f,  -0x1.c734640000000p-7f,
     0x1.2743c80000000p-7f,   -0x1.6fee1c0000000p-8f, 0x1.b371240000000p-9f,
     -0x1.e251d00000000p-10f, 0x1.e960360000000p-11f, -0x1.b6ba8e0000000p-12f,
     0x1.42ff840000000p-13f,  -0x1.3b15740000000p-15f},
    {-0x1.baefba0000000p-15f, 0x1.72e8bc0000000p-13f,  -0x1.cdd9d00000000p-12f,
     0x1.e8faa80000000p-11f,  -0x1.d0d9400000000p-10f, 0x1.9889a80000000p-9f,
     -0x1.5215e60000000p-8f,  0x1.0aecf20000000p-7f,   -0x1.9665a00000000p-7f,
     0x1.2d3cb20000000p-6f,   -0x1.b781f60000000p-6f,  0x1.3ffbd60000000p-5f,
     -0x1.db6cde0000000p-5f,  0x1.78a0f20000000p-4f,   -0x1.67557a0000000p-3f,
     0x1.cc7d280000000p-1f,   0x1.3075480000000p-2f,   -0x1.f4adce0000000p-4f,
     0x1.2780780000000p-4f,   -0x1.844ab80000000p-5f,  0x1.08f2ce0000000p-5f,
     -0x1.6c50220000000p-6f,  0x1.f0283a0000000p-7f,   -0x1.4aa9400000000p-7f,
     0x1.ab0ba00000000p-8f,   -0x1.0889b20000000p-8f,  0x1.36c6d80000000p-9f,
     -0x1.54f2700000000p-10f, 0x1.5572440000000p-11f,  -0x1.2c3ba60000000p-12f,
     0x1.ab44000000000p-14f,  -0x1.7c12be0000000p-16f},
    {-0x1.1e384a0000000p-15f, 0x1.c769ba0000000p-14f,  -0x1.148da20000000p-12f,
     0x1.203dba0000000p-11f,  -0x1.0efd800000000p-10f, 0x1.d859d40000000p-10f,
     -0x1.845a000000000p-9f,  0x1.310ce20000000p-8f,   -0x1.cea62c0000000p-8f,
     0x1.56096a0000000p-7f,   -0x1.f27a460000000p-7f,  0x1.6b4c960000000p-6f,
     -0x1.0f36fe0000000p-5f,  0x1.b39a5c0000000p-5f,   -0x1.b24a880000000p-4f,
     0x1.f2d0b80000000p-1f,   0x1.1983a80000000p-3f,   -0x1.f5fe7a0000000p-5f,
     0x1.2e58640000000p-5f,   -0x1.902d300000000p-6f,  0x1.11a92a0000000p-6f,
     -0x1.7822ec0000000p-7f,  0x1.ff2f360000000p-8f,   -0x1.5384000000000p-8f,
     0x1.b474840000000p-9f,   -0x1.0cc2c40000000p-9f,  0x1.3957e40000000p-10f,
     -0x1.545cf00000000p-11f, 0x1.503e420000000p-12f,  -0x1.21a4ac0000000p-13f,
     0x1.8d19a00000000p-15f,  -0x1.3bb1f20000000p-17f},
};

TDetectorSet DetectorSetFor(int32_t sampleRate) {
  const int32_t factor = sampleRate < 96000 ? 4 : (sampleRate < 192000 ? 2 : 1);
  return {factor, kMaxAfter, kMaxAfter - 1};
}

namespace {

float Magnitude(float x) { return x < 0.0f ? -x : x; }

// The filter's phase p: tap k times sample m + 6 - k, summed from k = 0 in float.
float FilterReading(const TDetectorSet& set, const float* window, int32_t p) {
  const float* const newest = window + set.before + 6;
  float sum = 0.0f;
  for (int32_t k = 0; k < kFilterTaps; ++k) {
    sum = sum + kFilterPhases[p][k] * newest[-k];
  }
  return sum;
}

// libebur128's phase: its accumulation order (the newest sample first), in double.
float SincReading(const TDetectorSet& set, const float* window, int32_t phase) {
  double sum = 0.0;
  if (set.sincFactor == 4) {
    const float* const newest = window + set.before + 6;
    for (int32_t k = 0; k < 12; ++k) {
      sum += static_cast<double>(newest[-k]) * kSinc4Phases[phase][k];
    }
  } else {
    const float* const newest = window + set.before + 12;
    for (int32_t k = 0; k < 24; ++k) {
      sum += static_cast<double>(newest[-k]) * kSinc2Phase[k];
    }
  }
  return static_cast<float>(sum);
}

int32_t SincPhases(const TDetectorSet& set) { return set.sincFactor - 1; }

// The long filter's phase k (1..7), summed from the newest sample in float.
float LongReading(const TDetectorSet& set, const float* window, int32_t k) {
  const float* const newest = window + set.before + 16;
  const float* const row = kLongPhases[k - 1];
  float sum = 0.0f;
  for (int32_t t = 0; t < kLongTaps; ++t) {
    sum = sum + row[t] * newest[-t];
  }
  return sum;
}

// The largest sum of |coefficient| over a phase of any reading (the long filter's 4/8).
constexpr float kLargestGain = 2.5f;

#if HG_TRUE_PEAK_SSE2
// The coefficients by tap, the phases side by side, for four lanes at once: each lane
// takes the very operations of the plain reading (a product, then a sum, tap after tap),
// so the bits are the same.
struct TLaneTables {
  alignas(16) float filter[kFilterTaps][4];
  alignas(16) float longLow[kLongTaps][4];   // phases 1..4
  alignas(16) float longHigh[kLongTaps][4];  // phases 5..7 and a lane of zeros
  alignas(16) double sinc01[12][2];          // libebur128's 4x phases 1 and 2
};

constexpr TLaneTables MakeLaneTables() {
  TLaneTables t{};
  for (int32_t k = 0; k < kFilterTaps; ++k) {
    for (int32_t p = 0; p < 4; ++p) {
      t.filter[k][p] = kFilterPhases[p][k];
    }
  }
  for (int32_t k = 0; k < kLongTaps; ++k) {
    for (int32_t p = 0; p < 4; ++p) {
      t.longLow[k][p] = kLongPhases[p][k];
      t.longHigh[k][p] = p < 3 ? kLongPhases[4 + p][k] : 0.0f;
    }
  }
  for (int32_t k = 0; k < 12; ++k) {
    t.sinc01[k][0] = kSinc4Phases[0][k];
    t.sinc01[k][1] = kSinc4Phases[1][k];
  }
  return t;
}

constexpr TLaneTables kLanes = MakeLaneTables();
#endif

// Every reading the set takes into r[which] (which as in TOverReading; 7, the sample, too).
void AllReadings(const TDetectorSet& set, const float* window, float* r) {
#if HG_TRUE_PEAK_SSE2
  {
    const float* const newest = window + set.before + 6;
    __m128 sum = _mm_setzero_ps();
    for (int32_t k = 0; k < kFilterTaps; ++k) {
      sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(kLanes.filter[k]), _mm_set1_ps(newest[-k])));
    }
    _mm_storeu_ps(r, sum);
  }
  {
    const float* const newest = window + set.before + 16;
    __m128 low = _mm_setzero_ps();
    __m128 high = _mm_setzero_ps();
    for (int32_t t = 0; t < kLongTaps; ++t) {
      const __m128 x = _mm_set1_ps(newest[-t]);
      low = _mm_add_ps(low, _mm_mul_ps(_mm_load_ps(kLanes.longLow[t]), x));
      high = _mm_add_ps(high, _mm_mul_ps(_mm_load_ps(kLanes.longHigh[t]), x));
    }
    alignas(16) float lanes[8];
    _mm_store_ps(lanes, low);
    _mm_store_ps(lanes + 4, high);
    for (int32_t k = 0; k < 7; ++k) {
      r[8 + k] = lanes[k];
    }
  }
  if (set.sincFactor == 4) {
    const float* const newest = window + set.before + 6;
    __m128d sum01 = _mm_setzero_pd();
    double sum2 = 0.0;
    for (int32_t k = 0; k < 12; ++k) {
      const double x = static_cast<double>(newest[-k]);
      sum01 = _mm_add_pd(sum01, _mm_mul_pd(_mm_set1_pd(x), _mm_load_pd(kLanes.sinc01[k])));
      sum2 += x * kSinc4Phases[2][k];
    }
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, sum01);
    r[4] = static_cast<float>(lanes[0]);
    r[5] = static_cast<float>(lanes[1]);
    r[6] = static_cast<float>(sum2);
  } else if (set.sincFactor == 2) {
    r[4] = SincReading(set, window, 0);
  }
#else
  for (int32_t p = 0; p < 4; ++p) {
    r[p] = FilterReading(set, window, p);
  }
  for (int32_t k = 1; k < 8; ++k) {
    r[7 + k] = LongReading(set, window, k);
  }
  for (int32_t phase = 0; phase < SincPhases(set); ++phase) {
    r[4 + phase] = SincReading(set, window, phase);
  }
#endif
  r[7] = window[set.before];
}

}  // namespace

bool Takes(const TDetectorSet& set, int32_t which) {
  return which < 4 || which >= 7 || which - 4 < SincPhases(set);
}

float Reading(const TDetectorSet& set, const float* window, int32_t which) {
  if (which < 4) {
    return FilterReading(set, window, which);
  }
  if (which < 7) {
    return SincReading(set, window, which - 4);
  }
  if (which == 7) {
    return window[set.before];
  }
  return LongReading(set, window, which - 7);
}

TOverReading WorstOver(const TDetectorSet& set, const float* window, float ceiling) {
  TOverReading worst{0.0f, -1};
  // No reading can pass the largest sample times the largest gain of a phase.
  float largest = 0.0f;
  const int32_t length = set.before + set.after + 1;
  for (int32_t i = 0; i < length; ++i) {
    const float m = Magnitude(window[i]);
    largest = m > largest ? m : largest;
  }
  if (largest * kLargestGain <= ceiling) {
    return worst;
  }
  float r[kReadings];
  AllReadings(set, window, r);
  for (int32_t which = 0; which < kReadings; ++which) {
    if (!Takes(set, which)) {
      continue;
    }
    const float m = Magnitude(r[which]);
    if (m > ceiling && m > worst.magnitude) {
      worst = {m, which};
    }
  }
  return worst;
}

float LargestReading(const TDetectorSet& set, const float* window) {
  float r[kReadings];
  AllReadings(set, window, r);
  float top = 0.0f;
  for (int32_t which = 0; which < 7; ++which) {
    if (!Takes(set, which)) {
      continue;
    }
    const float m = Magnitude(r[which]);
    if (m > top) {
      top = m;
    }
  }
  return top;
}

double Coefficient(const TDetectorSet& set, int32_t which, int32_t i) {
  if (which == 7) {
    return i == set.before ? 1.0 : 0.0;
  }
  if (which > 7) {
    const int32_t t = set.before + 16 - i;
    return (t >= 0 && t < kLongTaps) ? static_cast<double>(kLongPhases[which - 8][t]) : 0.0;
  }
  if (which < 4) {
    const int32_t k = set.before + 6 - i;
    return (k >= 0 && k < kFilterTaps) ? static_cast<double>(kFilterPhases[which][k]) : 0.0;
  }
  if (set.sincFactor == 4) {
    const int32_t k = set.before + 6 - i;
    return (k >= 0 && k < 12) ? kSinc4Phases[which - 4][k] : 0.0;
  }
  const int32_t k = set.before + 12 - i;
  return (k >= 0 && k < 24) ? kSinc2Phase[k] : 0.0;
}

}  // namespace hg::truepeak
