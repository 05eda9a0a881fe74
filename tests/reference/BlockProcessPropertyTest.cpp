// SPDX-License-Identifier: MIT
// The production Process against the literal sample loop: many seeded random streams,
// cut into random blocks (empty ones included), with settings changed between blocks,
// at rates from a one-cell ring up to 48000 Hz. After every block the outputs and the
// whole channel state (hgtest::ChannelStateDifference: every field, the ring's cells and
// the spare cells after them) must be identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ChannelStateCompare.h"
#include "ReleaseLevel.h"
#include "SameBits.h"
#include "TLimiter.h"
#include "TestRng.h"

namespace {

using hgtest::TRng;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kSignallingNaN = std::numeric_limits<float>::signaling_NaN();

// Values that test the arithmetic's corners: quiet and signalling NaNs of both signs and
// other payloads (a signalling NaN is quieted by any product, by 1.0 too, so it shows a
// cell scaled that should have been kept),
// signed zeros, the empty-cell mark and its negation, infinities, denormals, products
// that underflow to zero, and ordinary levels.
float Pathological(TRng& rng) {
  static const float values[] = {kNaN,
                                 -kNaN,
                                 std::bit_cast<float>(0x7FC12345u),
                                 kSignallingNaN,
                                 -kSignallingNaN,
                                 std::bit_cast<float>(0xFFA1A100u),
                                 std::bit_cast<float>(0x7F800001u),
                                 0.0f,
                                 -0.0f,
                                 FLT_MAX,
                                 -FLT_MAX,
                                 kInf,
                                 -kInf,
                                 FLT_TRUE_MIN,
                                 -FLT_TRUE_MIN,
                                 FLT_MIN,
                                 -FLT_MIN,
                                 1e-23f,
                                 -1e-23f,
                                 1e-20f,
                                 1.0f,
                                 -1.0f,
                                 2.0f,
                                 -4.0f,
                                 0.5f,
                                 1e30f,
                                 -1e30f};
  return values[rng.Below(static_cast<int32_t>(sizeof values / sizeof values[0]))];
}

enum class Material {
  Music,
  Noise,
  Sparse,
  Dc,
  LowFrequency,
  Square,
  Silence,
  Pathological,
  DigitalSilence,
  Count
};

const char* Name(Material m) {
  switch (m) {
    case Material::Music:
      return "music";
    case Material::Noise:
      return "noise";
    case Material::Sparse:
      return "sparse";
    case Material::Dc:
      return "dc";
    case Material::LowFrequency:
      return "low-frequency";
    case Material::Square:
      return "square";
    case Material::Silence:
      return "silence";
    case Material::Pathological:
      return "pathological";
    case Material::DigitalSilence:
      return "digital-silence";
    case Material::Count:
      break;
  }
  return "?";
}

// One channel of a stream: segments of random materials and lengths. Square waves have
// half-periods around the ring size (N - 1, N, N + 1, 2N), so that the gain pass hits
// each of its reaches; music, sparse runs and square waves may carry pathological values
// sprinkled in, in short and long half-waves.
std::vector<float> MakeChannel(TRng& rng, int32_t length, int32_t rate, std::string& materials) {
  const int32_t n = TLimiter::GetSizeDelayLine(rate);
  std::vector<float> out;
  out.reserve(static_cast<size_t>(length));
  const double twoPi = 6.283185307179586;
  while (static_cast<int32_t>(out.size()) < length) {
    const auto m = static_cast<Material>(rng.Below(static_cast<int32_t>(Material::Count)));
    materials += Name(m);
    materials += ' ';
    const int32_t segment = 1 + rng.Below(rng.Chance(0.5) ? 4 * n + 16 : 300);
    const double level = rng.Chance(0.2) ? 1.0 : 4.0 * rng.Unit();
    const double f1 = 20.0 + 2000.0 * rng.Unit();
    const double f2 = 50.0 + 5000.0 * rng.Unit();
    const double slow = 0.3 + 5.0 * rng.Unit();
    const double noise = rng.Chance(0.5) ? 0.0 : 0.2 * rng.Unit();
    const double sprinkle = rng.Chance(0.3) ? 0.02 : 0.0;
    const int32_t halfPeriods[] = {n - 1, n, n + 1, 2 * n, 1 + rng.Below(n + 2), 1, 2};
    const int32_t half = std::max(1, halfPeriods[rng.Below(7)]);
    const float dc = static_cast<float>(rng.Signed() * 3.0);
    float sign = rng.Chance(0.5) ? 1.0f : -1.0f;
    for (int32_t i = 0; i < segment && static_cast<int32_t>(out.size()) < length; ++i) {
      const double t = static_cast<double>(i) / rate;
      float x = 0.0f;
      switch (m) {
        case Material::Music: {
          const double swell = 0.5 + 0.5 * std::sin(twoPi * slow * t);
          const double v = 0.6 * std::sin(twoPi * f1 * t) + 0.3 * std::sin(twoPi * f2 * t) +
                           noise * rng.Signed();
          x = static_cast<float>(v * (0.25 + swell) * level);
          if (sprinkle > 0.0 && rng.Chance(sprinkle)) x = Pathological(rng);
          break;
        }
        case Material::Noise:
          x = static_cast<float>(rng.Signed() * level);
          break;
        case Material::Sparse:
          if (rng.Chance(0.01)) sign = -sign;
          x = sign * static_cast<float>(level * (0.5 + 0.5 * rng.Unit()));
          if (rng.Chance(0.01)) x = 0.0f;
          if (sprinkle > 0.0 && rng.Chance(sprinkle)) x = Pathological(rng);
          break;
        case Material::Dc:
          x = rng.Chance(0.3) ? 0.0f : dc;
          break;
        case Material::LowFrequency:
          x = static_cast<float>(level * std::sin(twoPi * slow * 0.3 * t));
          break;
        case Material::Square:
          if (i % half == 0 && i > 0) sign = -sign;
          x = sign * static_cast<float>(level);
          if (sprinkle > 0.0 && rng.Chance(sprinkle)) x = Pathological(rng);
          break;
        case Material::Silence:
          x = rng.Chance(0.5) ? 0.0f : -0.0f;
          if (rng.Chance(0.02)) x = static_cast<float>(rng.Signed() * 1e-3);
          break;
        case Material::Pathological:
          x = rng.Chance(0.7) ? Pathological(rng) : static_cast<float>(rng.Signed() * 3.0);
          break;
        case Material::DigitalSilence:
          // Exact zeros of either sign: a run of N or more starts the channel afresh.
          x = rng.Chance(0.5) ? 0.0f : -0.0f;
          break;
        case Material::Count:
          break;
      }
      out.push_back(x);
    }
  }
  return out;
}

void RandomSettings(TRng& rng, TLimiterProgram& settings) {
  static const float gains[] = {1.0f, 1.0f, 0.5f,  2.0f,  4.0f, 0.25f,
                                1.5f, 0.0f, -1.0f, 1e-6f, 1e20f};
  static const float ceilings[] = {1.0f, 1.0f, 0.5f, 0.9f, 2.0f, 0.0f, 1e-3f, -0.5f};
  settings.inputGain = gains[rng.Below(static_cast<int32_t>(sizeof gains / sizeof gains[0]))];
  settings.outCeiling =
      ceilings[rng.Below(static_cast<int32_t>(sizeof ceilings / sizeof ceilings[0]))];
  settings.softness = SoftnessTable[rng.Below(kSoftnessPositions)];
}

// The whole channel state of the production Process (a) and the literal loop (b).
::testing::AssertionResult SameChannel(const TLimiterChannel& a, const TLimiterChannel& b) {
  const std::string diff = hgtest::ChannelStateDifference(a, b);
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << diff;
}

// Outputs of the production Process (a) and of the literal loop (b).
::testing::AssertionResult SameSamples(const float* a, const float* b, int32_t count) {
  return hgtest::SameBits(a, b, count) << " (production vs reference)";
}

// Runs one seeded stream through both and compares after every block. Returns false
// at the first difference (reported through gtest).
bool RunStream(uint64_t seed, int32_t rate, int32_t channels, int32_t length) {
  TRng rng(seed);
  const int32_t n = TLimiter::GetSizeDelayLine(rate);
  std::string materials;
  std::vector<std::vector<float>> input;
  for (int32_t c = 0; c < channels; ++c) input.push_back(MakeChannel(rng, length, rate, materials));
  const std::string where = "seed " + std::to_string(seed) + ", rate " + std::to_string(rate) +
                            ", " + std::to_string(channels) +
                            " channel(s), materials: " + materials;

  TLimiter production;
  TLimiter reference;
  RandomSettings(rng, production);
  reference = static_cast<const TLimiterProgram&>(production);
  EXPECT_TRUE(production.OnStart(rate, channels));
  EXPECT_TRUE(reference.OnStart(rate, channels));

  std::vector<std::vector<float>> outP(static_cast<size_t>(channels));
  std::vector<std::vector<float>> outR(static_cast<size_t>(channels));
  std::vector<const float*> inP(static_cast<size_t>(channels));
  std::vector<const float*> inR(static_cast<size_t>(channels));
  std::vector<float*> oP(static_cast<size_t>(channels));
  std::vector<float*> oR(static_cast<size_t>(channels));
  int32_t pos = 0;
  for (int32_t block = 0; pos < length; ++block) {
    int32_t size;
    const double kind = rng.Unit();
    if (kind < 0.1)
      size = 0;
    else if (kind < 0.3)
      size = 1 + rng.Below(8);
    else if (kind < 0.7)
      size = 1 + rng.Below(2 * n + 8);
    else if (kind < 0.9)
      size = 1 + rng.Below(4 * n + 64);
    else
      size = 1 + rng.Below(length);
    size = std::min(size, length - pos);
    if (rng.Chance(0.25)) {
      RandomSettings(rng, production);
      reference = static_cast<const TLimiterProgram&>(production);
    }
    const bool inPlace = rng.Chance(0.5);
    for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
      const float* source = input[c].data() + pos;
      // One spare cell behind the block shows a write past its end.
      outP[c].assign(static_cast<size_t>(size) + 1, -7.0f);
      outR[c].assign(static_cast<size_t>(size) + 1, -7.0f);
      if (inPlace) {
        std::copy(source, source + size, outP[c].begin());
        std::copy(source, source + size, outR[c].begin());
        inP[c] = outP[c].data();
        inR[c] = outR[c].data();
      } else {
        inP[c] = source;
        inR[c] = source;
      }
      oP[c] = outP[c].data();
      oR[c] = outR[c].data();
    }
    const int32_t gotP = production.Process(inP.data(), oP.data(), size);
    const int32_t gotR = reference.ProcessSampleBySample(inR.data(), oR.data(), size);
    const std::string at = where + "\nblock " + std::to_string(block) + " at sample " +
                           std::to_string(pos) + ", " + std::to_string(size) + " samples" +
                           (inPlace ? ", in place" : "");
    EXPECT_EQ(gotP, gotR) << at;
    EXPECT_EQ(production.primed, reference.primed) << at;
    for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
      const auto samples = SameSamples(outP[c].data(), outR[c].data(), size + 1);
      const auto state = SameChannel(*production.channels[c], *reference.channels[c]);
      // An infinite peak or level leaves the gain state alone, so it stays finite and
      // the channel goes on limiting.
      const TLimiterChannel& ch = *production.channels[c];
      EXPECT_TRUE(std::isfinite(ch.envelope) && std::isfinite(ch.attackLog))
          << at << ", channel " << c << ": envelope " << ch.envelope << ", attackLog "
          << ch.attackLog;
      if (!samples || !state) {
        ADD_FAILURE() << at << ", channel " << c << "\n"
                      << samples.message() << "\n"
                      << state.message();
        return false;
      }
    }
    pos += size;
  }
  return true;
}

struct TPlan {
  int32_t rate;
  int32_t streams;
  int32_t minLength;
  int32_t maxLength;
};

// Rates 8..15 give a ring of one cell, 16..23 two cells; 80 and 160 give rings of 10 and
// 20 cells, so that runs of N - 1 and wraps come often.
const TPlan kPlans[] = {
    {8, 30, 1, 200},      {15, 20, 1, 200},        {16, 30, 1, 200},        {24, 30, 1, 300},
    {40, 30, 1, 400},     {80, 60, 1, 1500},       {160, 60, 1, 2500},      {203, 30, 1, 3000},
    {800, 20, 200, 4000}, {8000, 10, 1000, 12000}, {44100, 4, 6000, 30000}, {48000, 4, 6000, 30000},
};

void RunPlans(uint64_t firstSeed, int32_t repeat) {
  uint64_t seed = firstSeed;
  for (int32_t r = 0; r < repeat; ++r) {
    for (const TPlan& plan : kPlans) {
      for (int32_t s = 0; s < plan.streams; ++s, ++seed) {
        TRng pick(seed ^ 0xABCDEFull);
        const int32_t channels = 1 + pick.Below(3);
        const int32_t length = plan.minLength + pick.Below(plan.maxLength - plan.minLength + 1);
        if (!RunStream(seed, plan.rate, channels, length)) return;
      }
    }
  }
}

TEST(BlockProcess, SameAsSampleLoopOnRandomStreams) {
#if !defined(HG_BLOCK_SCALAR)
  // Which form of the release levels this run holds to the sample loop (HG_NO_AVX2).
  std::printf("release levels ahead: %s\n",
              hg::WideReleaseLevels() ? "eight at a time, AVX2" : "four at a time, SSE2");
#endif
  RunPlans(1, 24);
}

// The same over many more streams; labelled slow.
TEST(BlockProcessLong, SameAsSampleLoopOnManyRandomStreams) { RunPlans(100000, 200); }

// A hand-made case per reach of the gain pass, per corner of the crossing test and per
// way a half-wave is silenced, cut into single samples and into one block, so a fault
// shows on a short stream.
TEST(BlockProcess, SameAsSampleLoopOnEdgeCases) {
  // A tone of 24-sample periods at a ring of 100 cells, long enough for the vector steps,
  // with infinities and FLT_MAX in some of its half-waves.
  std::vector<float> tone;
  for (int32_t i = 0; i < 600; ++i) {
    tone.push_back(static_cast<float>(1.5 * std::sin(6.283185307179586 * (i + 0.5) / 24.0)));
  }
  for (const int32_t at : {40, 41, 200, 333, 334, 335, 590}) tone[static_cast<size_t>(at)] *= kInf;
  for (const int32_t at : {100, 420}) tone[static_cast<size_t>(at)] = -FLT_MAX;
  // A limited half-wave of five, then one whose third cell, a signalling NaN, is output
  // as it went in: after a NaN, zero is no crossing, so that half-wave is still under way.
  std::vector<float> afterShort = {-1, 3, 3, 3, 3, 3, -1, -1, -kSignallingNaN};
  afterShort.resize(afterShort.size() + 100, 0.0f);
  // Loud half-waves, then runs of exact zeros (of either sign) a full ring of 100 long,
  // one shorter and longer, each followed by a NaN, an infinity, a tiny value or a tone:
  // the channel starts afresh after the full runs, in the group that ends them.
  std::vector<float> gaps;
  const auto loud = [&gaps](int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      gaps.push_back(static_cast<float>(2.5 * std::sin(6.283185307179586 * (i + 0.5) / 22.0)));
    }
  };
  const auto zeros = [&gaps](int32_t count) {
    for (int32_t i = 0; i < count; ++i) gaps.push_back(i % 3 == 1 ? -0.0f : 0.0f);
  };
  loud(60);
  zeros(100);
  gaps.push_back(kNaN);
  loud(61);
  zeros(99);
  loud(60);
  zeros(100);
  gaps.push_back(-kInf);
  loud(59);
  zeros(250);
  loud(66);
  zeros(101);
  gaps.push_back(1e-30f);
  loud(40);
  const struct {
    const char* what;
    int32_t rate;
    std::vector<float> input;
    float inputGain = 1.0f;
  } cases[] = {
      {"half-wave of N - 1 = 9", 80, {2, 2, 2, 2, 2, 2, 2, 2, 2, -2, -2, 1, 1, -1}},
      {"half-wave of N = 10", 80, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, -2, -2, 1, 1, -1}},
      {"half-wave of 2N", 80, std::vector<float>(20, 3.0f)},
      {"one cell, underflowing products", 8, {1e-23f, 1e-23f, 2.0f, 1e-23f, 1e-23f, -3.0f}},
      {"NaN around crossings", 80, {1, kNaN, -1, -1, kNaN, kNaN, 1, 0, 0, -1, 2}},
      {"signalling NaN after a short limited half-wave", 800, afterShort},
      {"empty mark as input", 80, {FLT_MAX, -FLT_MAX, FLT_MAX, 1, -1, FLT_MAX, 0.5f}},
      {"zeros and signed zeros", 16, {0.0f, -0.0f, 0.5f, 0.0f, -0.0f, -0.5f, 0.0f, 0.5f}},
      {"infinities", 24, {kInf, -kInf, kInf, 1, -1, -kInf, 2}},
      {"infinite peaks in half-waves of N - 1, N and 2N",
       80,
       {1,    1,    kInf, 1,    1,    1,    1,    1,    1,    -1,   -1,   -1,   -kInf, -1,   -1,
        -1,   -1,   -1,   -1,   -1,   0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,  0.5f, 0.5f,
        kInf, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, -2,   kNaN, -2}},
      {"levels that overflow at +6 dB",
       80,
       {FLT_MAX, FLT_MAX, -1, -FLT_MAX, 2, 2, -FLT_MAX / 2, 1, -1, FLT_MAX, -0.5f},
       2.0f},
      {"infinite peaks while releasing", 80, {3, 3, -3, 1, kInf, -1, 1, -kInf, 1, -1, 4, -1}, 1.0f},
      {"a tone with infinities through the vector steps", 800, tone, 1.0f},
      {"a tone with overflowing levels through the vector steps", 800, tone, 2.0f},
      {"full rings of silence between loud half-waves", 800, gaps, 1.0f},
      {"full rings of silence in a one-cell ring", 8, {2, 0, 0, 3, -0.0f, kNaN, 1, -1, 0}},
  };
  for (const auto& c : cases) {
    std::vector<float> in = c.input;
    for (int rep = 0; rep < 3; ++rep) in.insert(in.end(), c.input.begin(), c.input.end());
    const int32_t length = static_cast<int32_t>(in.size());
    for (const int32_t block : {1, 3, 29, length}) {
      TLimiter p;
      TLimiter r;
      p.inputGain = c.inputGain;
      r.inputGain = c.inputGain;
      p.OnStart(c.rate, 1);
      r.OnStart(c.rate, 1);
      std::vector<float> outP(in.size());
      std::vector<float> outR(in.size());
      for (int32_t pos = 0; pos < length; pos += block) {
        const int32_t size = std::min(block, length - pos);
        const float* ip[1] = {in.data() + pos};
        float* op[1] = {outP.data() + pos};
        float* orr[1] = {outR.data() + pos};
        p.Process(ip, op, size);
        r.ProcessSampleBySample(ip, orr, size);
      }
      EXPECT_TRUE(SameSamples(outP.data(), outR.data(), length))
          << c.what << ", blocks of " << block;
      EXPECT_TRUE(SameChannel(*p.channels[0], *r.channels[0])) << c.what << ", blocks of " << block;
    }
  }
}

// Two channels of dense white noise, so that Process takes them as a pair, with infinite
// samples now and then at other times in each (silenced half-waves in one list of the
// pair, not the other), the settings changed between blocks; the buffers apart, in place,
// and laid over one another across the channels (channel 0's outputs are channel 1's
// inputs: the pair goes one channel after the other, as the sample loop does). One case
// starts with a slow tone, which takes the channels one after the other, and turns to
// noise, where they go together again.
TEST(BlockProcess, DenseStereoPairsAsTheSampleLoop) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  enum Layout { kApart, kInPlace, kAcross };
  const struct {
    const char* what;
    Layout layout;
    int32_t toneSamples;  // a slow tone before the noise
  } cases[] = {{"buffers apart", kApart, 0},
               {"in place", kInPlace, 0},
               {"across channels", kAcross, 0},
               {"tone, then noise", kApart, 15000}};
  const int32_t rate = 8000;
  const int32_t length = 40000;
  for (const auto& c : cases) {
    TRng rng(29);
    std::vector<float> noise[2];
    for (auto& channel : noise) {
      channel.resize(length);
      for (int32_t i = 0; i < length; ++i) {
        channel[static_cast<size_t>(i)] = i < c.toneSamples
                                              ? static_cast<float>(1.5 * std::sin(0.01 * i))
                                              : static_cast<float>(3.0 * rng.Signed());
      }
    }
    for (int32_t i = 997; i < length; i += 1511) noise[1][static_cast<size_t>(i)] = -kInf;
    for (int32_t i = 1400; i < length; i += 4621) noise[0][static_cast<size_t>(i)] = kInf;
    TLimiter p;
    TLimiter r;
    ASSERT_TRUE(p.OnStart(rate, 2));
    ASSERT_TRUE(r.OnStart(rate, 2));
    // Per limiter: the two channels' buffers, and the outputs gathered.
    std::vector<float> bufP[2], bufR[2], outP[2], outR[2];
    for (int32_t pos = 0, block = 0; pos < length; ++block) {
      const int32_t size = std::min(block % 3 == 0 ? 64 : 700, length - pos);
      if (block % 4 == 0) {
        RandomSettings(rng, p);
        r = static_cast<const TLimiterProgram&>(p);
      }
      const float* inP[2];
      const float* inR[2];
      float* oP[2];
      float* oR[2];
      for (int ch = 0; ch < 2; ++ch) {
        bufP[ch].assign(noise[ch].begin() + pos, noise[ch].begin() + pos + size);
        bufR[ch] = bufP[ch];
        inP[ch] = bufP[ch].data();
        inR[ch] = bufR[ch].data();
      }
      std::vector<float> extraP(static_cast<size_t>(size)), extraR(static_cast<size_t>(size));
      oP[0] = c.layout == kApart ? extraP.data() : bufP[c.layout == kAcross ? 1 : 0].data();
      oR[0] = c.layout == kApart ? extraR.data() : bufR[c.layout == kAcross ? 1 : 0].data();
      std::vector<float> secondP(static_cast<size_t>(size)), secondR(static_cast<size_t>(size));
      oP[1] = c.layout == kInPlace ? bufP[1].data() : secondP.data();
      oR[1] = c.layout == kInPlace ? bufR[1].data() : secondR.data();
      p.Process(inP, oP, size);
      r.ProcessSampleBySample(inR, oR, size);
      for (int ch = 0; ch < 2; ++ch) {
        outP[ch].insert(outP[ch].end(), oP[ch], oP[ch] + size);
        outR[ch].insert(outR[ch].end(), oR[ch], oR[ch] + size);
      }
      pos += size;
    }
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_TRUE(SameSamples(outP[ch].data(), outR[ch].data(), length))
          << c.what << ", channel " << ch;
      EXPECT_TRUE(SameChannel(*p.channels[ch], *r.channels[ch])) << c.what << ", channel " << ch;
    }
  }
}

// A cell holding the empty mark's value is output as 0.0 also once the ring has filled,
// whichever way the value got there; cut into several block sizes, since the block-wise
// loop tests its outputs for the mark only while a cell may hold it.
TEST(BlockProcess, MarkValueOutputAsZeroAfterTheRingHasFilled) {
  const int32_t rate = 800;  // 100 cells, the 99th sample after an input is its output
  auto run = [](std::vector<float> a, float b, int32_t count, std::vector<float>& to) {
    to.insert(to.end(), static_cast<size_t>(count), b);
    to.insert(to.end(), a.begin(), a.end());
  };
  struct TCase {
    const char* what;
    float inputGain;
    std::vector<float> input;
    int32_t markAt;  // the output that reads the mark
  };
  std::vector<TCase> cases;
  {
    // Before the first crossing (after a NaN), then a crossing resets the peak.
    std::vector<float> in = {kNaN, FLT_MAX};
    run({}, 2.0f, 20, in);
    run({}, -1.0f, 300, in);
    cases.push_back({"an input of FLT_MAX before the first crossing", 1.0f, in, 100});
  }
  {
    // A half-wave of exactly N samples: its pass covers the next half-wave's first
    // sample, which a factor of -4 takes from -FLT_MAX / 4 to FLT_MAX; the samples after
    // it keep its sign in the ring, so its half-wave goes on.
    std::vector<float> in;
    run({}, 0.1f, 100, in);
    in.push_back(-FLT_MAX / 4.0f);
    run({}, 0.1f, 250, in);
    cases.push_back({"a whole-ring pass with a factor of -4", -4.0f, in, 199});
  }
  {
    // A factor of -1 turns a half-wave's -FLT_MAX into FLT_MAX.
    std::vector<float> in;
    run({}, 0.5f, 50, in);
    in.push_back(-FLT_MAX);
    run({}, -0.5f, 30, in);
    run({}, 0.5f, 300, in);
    cases.push_back({"a pass with a factor of -1", -1.0f, in, 149});
  }
  for (const TCase& c : cases) {
    const int32_t length = static_cast<int32_t>(c.input.size());
    for (const int32_t block : {1, 8, 16, 37, 64, 100, length}) {
      TLimiter p;
      TLimiter r;
      p.inputGain = c.inputGain;
      r.inputGain = c.inputGain;
      p.OnStart(rate, 1);
      r.OnStart(rate, 1);
      std::vector<float> outP(c.input.size());
      std::vector<float> outR(c.input.size());
      for (int32_t pos = 0; pos < length; pos += block) {
        const int32_t size = std::min(block, length - pos);
        const float* ip[1] = {c.input.data() + pos};
        float* op[1] = {outP.data() + pos};
        float* orr[1] = {outR.data() + pos};
        p.Process(ip, op, size);
        r.ProcessSampleBySample(ip, orr, size);
      }
      EXPECT_EQ(outR[static_cast<size_t>(c.markAt)], 0.0f) << c.what;
      EXPECT_TRUE(SameSamples(outP.data(), outR.data(), length))
          << c.what << ", blocks of " << block;
      EXPECT_TRUE(SameChannel(*p.channels[0], *r.channels[0])) << c.what << ", blocks of " << block;
    }
  }
}

}  // namespace
