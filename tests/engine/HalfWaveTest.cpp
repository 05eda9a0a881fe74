// SPDX-License-Identifier: MIT
// The limiting of Process: latency, crossings, half-wave gains, release curve, reach of the
// gain pass, the ceiling's bound, and independence from how a stream is cut into blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "EngineTestSupport.h"
#include "SameBits.h"

namespace {

using hgtest::Channels;
using hgtest::RunStream;

uint32_t Bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Index of the first sample of every half-wave the engine sees in `input` (mono, one
// sample per block, watching where the half-wave under way starts).
std::vector<int32_t> Crossings(const std::vector<float>& input) {
  TLimiter limiter;
  limiter.OnStart(8000, 1);
  std::vector<int32_t> found;
  const float* start = nullptr;
  for (size_t i = 0; i < input.size(); ++i) {
    float out = 0.0f;
    const float* in[1] = {&input[i]};
    float* o[1] = {&out};
    limiter.Process(in, o, 1);
    const float* now = limiter.channels[0]->halfWaveStart;
    if (now != start) {
      found.push_back(static_cast<int32_t>(i));
      start = now;
    }
  }
  return found;
}

TEST(ZeroCrossing, WhereHalfWavesBegin) {
  const float nan = std::nanf("");
  const struct {
    const char* what;
    std::vector<float> input;
    std::vector<int32_t> starts;
  } cases[] = {
      {"sign changes", {0.5f, 0.7f, -0.2f, -0.1f, 0.3f}, {0, 2, 4}},
      {"zeros join the next half-wave", {0.5f, 0.0f, 0.0f, 0.5f, -0.5f}, {0, 1, 4}},
      {"first sample zero", {0.0f, 0.0f, 0.5f, -0.5f}, {0, 3}},
      {"product underflows to zero", {1e-23f, 1e-23f, 1e-23f}, {0, 1, 2}},
      {"negative start", {-0.5f, -0.4f, 0.1f}, {0, 2}},
      {"NaN is never a crossing", {0.5f, nan, -0.5f, -0.4f, 0.5f}, {0, 4}},
      {"NaN first sample", {nan, 0.5f, -0.5f}, {2}},
      {"infinities are values", {INFINITY, -INFINITY, 1.0f}, {0, 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(Crossings(c.input), c.starts) << c.what;
}

// Latency N - 1, then bit-exact pass-through at unity settings for material within ±1.
TEST(Process, UnitySettingsPassThroughDelayed) {
  for (int32_t rate : {44100, 8000, 96000}) {
    TLimiter limiter;
    ASSERT_TRUE(limiter.OnStart(rate, 2));
    const int32_t delay = TLimiter::GetSizeDelayLine(rate) - 1;
    const int32_t length = 3 * delay + 17;
    Channels input = {hgtest::MusicLike(length, rate, 1.0f, 1),
                      hgtest::MusicLike(length, rate, 0.9f, 2)};
    for (auto& ch : input)
      for (float& v : ch) v = std::fmax(-1.0f, std::fmin(1.0f, v));
    const Channels output = RunStream(limiter, input, {512});
    for (size_t c = 0; c < 2; ++c) {
      ASSERT_EQ(output[c].size(), static_cast<size_t>(length + delay));
      for (int32_t i = 0; i < delay; ++i) ASSERT_EQ(Bits(output[c][i]), 0u) << i;
      for (int32_t i = 0; i < length; ++i)
        ASSERT_EQ(Bits(output[c][delay + i]), Bits(input[c][i])) << rate << " " << i;
    }
  }
}

// At 8 to 15 samples per second the ring has one cell: no delay, and ordinary input passes
// unscaled because every sample is compared with itself.
TEST(Process, SingleCellRingHasNoDelay) {
  TLimiter limiter;
  ASSERT_TRUE(limiter.OnStart(12, 1));
  limiter.inputGain = 4.0f;
  const std::vector<float> input = {0.5f, -3.0f, 2.0f, 0.0f, 7.0f};
  std::vector<float> output(input.size());
  const float* in[1] = {input.data()};
  float* out[1] = {output.data()};
  limiter.Process(in, out, 5);
  EXPECT_EQ(output, input);
  EXPECT_EQ(limiter.GetNumSamplesInDelayLine(), 0);
}

TEST(Process, CeilingScalesEveryFinishedHalfWave) {
  TLimiter limiter;
  limiter.outCeiling = 0.5f;
  ASSERT_TRUE(limiter.OnStart(8000, 1));
  const int32_t length = 5000;
  Channels input = {std::vector<float>(length)};
  for (int32_t i = 0; i < length; ++i) input[0][i] = 0.9f * std::sin(i * 0.05f);
  const Channels output = RunStream(limiter, input, {100});
  const int32_t delay = 999;
  for (int32_t i = 0; i < length; ++i) ASSERT_EQ(output[0][delay + i], input[0][i] * 0.5f) << i;
}

// The same stream gives the same output however it is cut, processed in place or not.
TEST(Process, OutputIndependentOfBlockCuts) {
  const int32_t rate = 22050;
  const int32_t length = 40000;
  Channels input = {hgtest::MusicLike(length, rate, 4.0f, 7),
                    hgtest::MusicLike(length, rate, 6.0f, 8)};
  input[1][3000] = std::nanf("");
  auto run = [&](const std::vector<int32_t>& blocks, bool inPlace) {
    TLimiter limiter;
    limiter.inputGain = 1.5f;
    limiter.outCeiling = 0.7f;
    limiter.softness = SoftnessTable[2];
    limiter.OnStart(rate, 2);
    return RunStream(limiter, input, blocks, inPlace);
  };
  const Channels whole = run({length}, false);
  std::vector<int32_t> randomCuts;
  hgtest::TRng rng(3);
  for (int i = 0; i < 400; ++i) randomCuts.push_back(i % 5 == 0 ? 0 : rng.Below(700));
  randomCuts.push_back(1);
  for (const auto& [blocks, inPlace] :
       {std::pair{std::vector<int32_t>{1}, false}, std::pair{randomCuts, false},
        std::pair{std::vector<int32_t>{length}, true}, std::pair{randomCuts, true}}) {
    const Channels cut = run(blocks, inPlace);
    for (size_t c = 0; c < 2; ++c) {
      ASSERT_EQ(cut[c].size(), whole[c].size());
      for (size_t i = 0; i < whole[c].size(); ++i)
        ASSERT_EQ(Bits(cut[c][i]), Bits(whole[c][i]))
            << c << " " << i << " blocks " << blocks.size();
    }
  }
}

// A half-wave of peak 2.0 at settings 1/1: attack, gain 0.5, envelope 1.5; the next
// half-wave is either a release step (peak 1.0) or a new attack (peak 1.8 > 1.5).
TEST(HalfWaveGain, AttackThenReleaseOrNewAttack) {
  const struct {
    float secondPeak;
    float secondGain;
  } cases[] = {{1.0f, 0.50241494f}, {1.8f, 0.5555556f}};
  for (const auto& c : cases) {
    TLimiter limiter;
    ASSERT_TRUE(limiter.OnStart(8000, 1));  // 1000 cells
    std::vector<float> wave;
    for (int i = 0; i < 50; ++i) wave.push_back(2.0f * std::sin(3.14159265f * (i + 0.5f) / 50));
    const float firstPeak = *std::max_element(wave.begin(), wave.end());
    for (float& v : wave) v *= 2.0f / firstPeak;  // peak exactly 2.0
    std::vector<float> second;
    for (int i = 0; i < 40; ++i)
      second.push_back(-c.secondPeak * std::sin(3.14159265f * (i + 0.5f) / 40));
    const float secondMax = -*std::min_element(second.begin(), second.end());
    for (float& v : second) v *= c.secondPeak / secondMax;
    Channels input = {wave};
    input[0].insert(input[0].end(), second.begin(), second.end());
    input[0].push_back(0.5f);  // ends the second half-wave
    const Channels output = RunStream(limiter, input, {7});
    const size_t delay = output[0].size() - input[0].size();  // the stream is shorter than N - 1
    for (int i = 0; i < 50; ++i) ASSERT_EQ(output[0][delay + i], wave[i] * 0.5f) << i;
    for (int i = 0; i < 40; ++i)
      ASSERT_EQ(output[0][delay + 50 + i], second[i] * c.secondGain) << c.secondPeak << " " << i;
  }
  // The envelope after the first attack.
  TLimiter limiter;
  ASSERT_TRUE(limiter.OnStart(8000, 1));
  const std::vector<float> twoWaves = {1.0f, 2.0f, 1.0f, -0.5f};
  const float* in[1] = {twoWaves.data()};
  std::vector<float> out(4);
  float* o[1] = {out.data()};
  limiter.Process(in, o, 4);
  EXPECT_EQ(limiter.channels[0]->envelope, 1.5f);
  EXPECT_EQ(limiter.channels[0]->releasing, 1.0f);
  EXPECT_EQ(limiter.channels[0]->releaseCount, 0);
}

// The release after an attack at 2.0 with softness 0.007, step by step on one channel.
TEST(HalfWaveGain, ReleaseCurve) {
  TLimiterChannel ch(16);
  TLimiterProgram settings;
  float* cell = ch.ringBegin;
  auto finish = [&](float peak) {
    *cell = peak;
    ch.halfWaveStart = cell;
    ch.halfWavePeak = peak;
    ch.FinishHalfWave(settings, cell + 1);
  };
  finish(2.0f);
  EXPECT_EQ(ch.envelope, 1.5f);
  EXPECT_EQ(ch.attackLog, static_cast<float>(std::log(2.0)));
  const struct {
    int32_t k;
    float level;
  } points[] = {
      {1, 1.9903866f}, {2, 1.9809511f}, {10, 1.9113333f}, {100, 1.5034066f}, {1000, 1.0905077f}};
  int32_t k = 0;
  for (const auto& p : points) {
    while (k < p.k) {
      finish(0.25f);
      ++k;
    }
    EXPECT_EQ(ch.envelope, p.level) << "k = " << p.k;
    EXPECT_EQ(ch.releaseCount, p.k);
  }
  while (ch.releasing != 0.0f && k < 100000) {
    finish(0.25f);
    ++k;
  }
  EXPECT_EQ(k, 19711) << "the release ends when its level is within 0.005 of 1";
  EXPECT_EQ(ch.envelope, 1.0f);
  finish(0.25f);
  EXPECT_EQ(ch.releaseCount, 19712) << "counted on while idle";
  EXPECT_EQ(ch.envelope, 1.0f);
}

// A half-wave whose peak or level is infinite, in the middle of a release: +0.0 into
// every cell its pass reaches (NaN, negative and infinite cells alike, the whole ring
// when it starts at its crossing's cell), and the gain state bit for bit as before, so
// the next release step is the one that would have come.
TEST(HalfWaveGain, InfinitePeakOrLevelSilencesAndLeavesTheGainState) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    float inputGain;
    float peak;
    int32_t from, to;  // pass from cell `from` up to cell `to` of a ring of 8
  } cases[] = {
      {"peak +inf", 1.0f, inf, 2, 6},
      {"level overflows at +6 dB", 1.9952623f, FLT_MAX, 5, 1},
      {"level -inf at a negative gain", -2.0f, FLT_MAX, 3, 4},
      {"peak +inf at gain 0 (level NaN)", 0.0f, inf, 0, 7},
      {"peak +inf, the whole ring", 1.0f, inf, 4, 4},
      {"peak +inf at a NaN gain", std::nanf(""), inf, 6, 2},
  };
  for (const auto& c : cases) {
    TLimiterChannel ch(8);
    TLimiterChannel without(8);  // the same half-waves but the silenced one
    TLimiterProgram settings;
    auto finish = [&settings](TLimiterChannel& on, float peak, int32_t from, int32_t to) {
      on.halfWaveStart = on.ringBegin + from;
      on.halfWavePeak = peak;
      on.FinishHalfWave(settings, on.ringBegin + to);
    };
    for (TLimiterChannel* on : {&ch, &without}) {
      finish(*on, 2.0f, 0, 1);
      finish(*on, 0.25f, 1, 2);
      finish(*on, 0.25f, 2, 3);
    }
    const float envelope = ch.envelope;
    const float attackLog = ch.attackLog;
    const float releasing = ch.releasing;
    const int32_t releaseCount = ch.releaseCount;
    const float cells[8] = {0.5f, -0.5f, std::nanf(""), inf, -inf, 1e-45f, -0.0f, 3.0f};
    std::copy(cells, cells + 8, ch.ringBegin);
    settings.inputGain = c.inputGain;
    finish(ch, c.peak, c.from, c.to);
    for (int32_t k = 0; k < 8; ++k) {
      const bool reached = c.from < c.to ? (k >= c.from && k < c.to) : (k >= c.from || k < c.to);
      EXPECT_EQ(Bits(ch.ringBegin[k]), reached ? Bits(0.0f) : Bits(cells[k]))
          << c.what << ", cell " << k;
    }
    EXPECT_EQ(ch.gainPos, ch.ringBegin + c.to) << c.what;
    EXPECT_EQ(ch.gainEnd, ch.ringBegin + c.to) << c.what;
    EXPECT_EQ(Bits(ch.envelope), Bits(envelope)) << c.what;
    EXPECT_EQ(Bits(ch.attackLog), Bits(attackLog)) << c.what;
    EXPECT_EQ(Bits(ch.releasing), Bits(releasing)) << c.what;
    EXPECT_EQ(ch.releaseCount, releaseCount) << c.what;
    settings.inputGain = 1.0f;
    finish(ch, 0.25f, 0, 1);
    finish(without, 0.25f, 0, 1);
    EXPECT_EQ(ch.releaseCount, 3) << c.what;
    EXPECT_EQ(Bits(ch.envelope), Bits(without.envelope)) << c.what << ": the third release step";
    EXPECT_EQ(ch.releasing, 1.0f) << c.what;
  }
  // A finite peak at a NaN input gain is no such half-wave: its pass multiplies.
  TLimiterChannel ch(4);
  TLimiterProgram settings;
  settings.inputGain = std::nanf("");
  ch.ringBegin[0] = 0.5f;
  ch.halfWaveStart = ch.ringBegin;
  ch.halfWavePeak = 0.5f;
  ch.FinishHalfWave(settings, ch.ringBegin + 1);
  EXPECT_TRUE(std::isnan(ch.ringBegin[0]));
}

TEST(HalfWaveGain, ReleaseCountWrapsWithoutOverflow) {
  TLimiterChannel ch(4);
  TLimiterProgram settings;
  ch.releaseCount = 2147483647;
  ch.halfWaveStart = ch.ringBegin;
  ch.halfWavePeak = 0.5f;
  ch.FinishHalfWave(settings, ch.ringBegin + 1);
  EXPECT_EQ(ch.releaseCount, -2147483647 - 1);
}

// A level of zero or NaN leaves the half-wave untouched; so does a gain of exactly 1.
TEST(HalfWaveGain, UnscaledCases) {
  const struct {
    const char* what;
    float peak, attackLog;
    float releasing;
  } cases[] = {
      {"unity gain", 0.5f, 0.0f, 0.0f},
      {"level NaN", 0.5f, std::nanf(""), 1.0f},
      {"level zero", 0.0f, -200.0f, 1.0f},
  };
  for (const auto& c : cases) {
    TLimiterChannel ch(4);
    TLimiterProgram settings;
    ch.ringBegin[0] = 0.25f;
    ch.halfWaveStart = ch.ringBegin;
    ch.halfWavePeak = c.peak;
    ch.attackLog = c.attackLog;
    ch.releasing = c.releasing;
    ch.FinishHalfWave(settings, ch.ringBegin + 1);
    EXPECT_EQ(ch.ringBegin[0], 0.25f) << c.what;
    EXPECT_EQ(ch.gainPos, nullptr) << c.what << ": no pass ran";
  }
}

// A limited half-wave never leaves above the ceiling, also where ceiling / peak rounds
// so that peak * g would land one unit above it.
TEST(HalfWaveGain, PeakNeverExceedsCeiling) {
  hgtest::TRng rng(11);
  for (float ceilingDb : {-1.0f, -3.0f, -0.1f, -6.0f, -17.3f, 0.0f}) {
    const float ceiling = static_cast<float>(std::pow(10.0, ceilingDb / 20.0));
    for (int i = 0; i < 20000; ++i) {
      const float peak = static_cast<float>(1.0 + 15.0 * rng.Unit());
      TLimiterChannel ch(4);
      TLimiterProgram settings;
      settings.outCeiling = ceiling;
      ch.ringBegin[0] = peak;
      ch.halfWaveStart = ch.ringBegin;
      ch.halfWavePeak = peak;
      ch.FinishHalfWave(settings, ch.ringBegin + 1);
      ASSERT_LE(ch.ringBegin[0], ceiling) << peak << " at " << ceilingDb << " dB";
      ASSERT_GE(ch.ringBegin[0], std::nextafter(ceiling, 0.0f) * (1.0f - 1e-6f));
    }
  }
}

// Which samples of a long half-wave of M samples the gain pass reaches in a ring of N.
TEST(HalfWaveGain, ReachOfTheGainPass) {
  const int32_t n = 10;  // 80 samples per second
  const int32_t delay = n - 1;
  for (int32_t m : {n - 1, n, 2 * n, n + 5}) {
    TLimiter limiter;
    ASSERT_TRUE(limiter.OnStart(80, 1));
    Channels input = {std::vector<float>(static_cast<size_t>(m), 2.0f)};
    for (int i = 0; i < 4; ++i) input[0].push_back(-0.5f);
    const Channels out = RunStream(limiter, input, {1});
    const std::vector<float>& y = out[0];
    const int32_t scaledFrom = (m <= n - 1) ? 0 : (m % n == 0 ? m - (n - 1) : m - m % n);
    for (int32_t i = 0; i < m; ++i)
      EXPECT_EQ(y[delay + i], i >= scaledFrom ? 1.0f : 2.0f) << "M=" << m << " i=" << i;
    // The first sample of the next half-wave is also reached when M is a multiple of N.
    const float next = y[delay + m];
    const float rest = y[delay + m + 1];
    EXPECT_EQ(next, (m % n == 0) ? rest * 0.5f : rest) << "M=" << m;
  }
}

}  // namespace

// The level kept for a gain-reduction meter: the largest a half-wave's gain was worked
// out from since the last take, over every channel; 1.0 when none was reduced, and
// reset by each take. A half-wave's gain relative to an unlimited one is 1 / that level.
TEST(HalfWaveGain, DeepestLevelSinceTheLastTake) {
  TLimiter limiter;
  EXPECT_EQ(limiter.TakeDeepestLevel(), 1.0f) << "no channels";
  ASSERT_TRUE(limiter.OnStart(8000, 2));
  // Channel 0: half-waves of peak 0.5 (unreduced); channel 1: the same, then one of 3.0.
  const std::vector<float> quiet = {0.5f, -0.5f, 0.5f, -0.5f};
  const std::vector<float> loud = {0.5f, -0.5f, 3.0f, -0.5f};
  std::vector<float> out0(4), out1(4);
  float* out[2] = {out0.data(), out1.data()};
  const float* first[2] = {quiet.data(), quiet.data()};
  limiter.Process(first, out, 4);
  EXPECT_EQ(limiter.TakeDeepestLevel(), 1.0f) << "nothing reduced";
  const float* second[2] = {quiet.data(), loud.data()};
  limiter.Process(second, out, 3);  // finishes the half-wave of 0.5 before the 3.0
  EXPECT_EQ(limiter.TakeDeepestLevel(), 1.0f);
  limiter.Process(second, out, 0);
  const float* last[2] = {quiet.data() + 3, loud.data() + 3};
  limiter.Process(last, out, 1);  // finishes the half-wave of 3.0: an attack, from its level
  EXPECT_EQ(limiter.TakeDeepestLevel(), 3.0f);
  EXPECT_EQ(limiter.TakeDeepestLevel(), 1.0f) << "reset by the take";
  limiter.Process(first, out, 2);  // two release steps: still reduced, the first the more
  const float releasing = limiter.TakeDeepestLevel();
  EXPECT_LT(releasing, 3.0f);
  EXPECT_GT(releasing, limiter.channels[1]->envelope);
  EXPECT_GT(limiter.channels[1]->envelope, 1.0f);
  limiter.OnStop(false, nullptr, 0, nullptr);
  EXPECT_EQ(limiter.TakeDeepestLevel(), 1.0f) << "stopped";
}

// Digital silence as long as the delay line: after one loud second, a gap of N or more exact zeros (some of them -0.0) leaves nothing of the loud
// second to output, and the channel starts afresh: the music after the gap comes out
// exactly as after a new start, in Process and in the sample loop, and the gap itself
// comes out as zeros. A gap one sample shorter keeps the reduction the loud second left
// (the release counts half-waves, and zeros finish none): the music's first 60 ms come
// out lower than after a new start.
TEST(Silence, FullDelayLineOfZerosStartsAfresh) {
  const int32_t rate = 44100;
  const int32_t delay = TLimiter::GetSizeDelayLine(rate) - 1;
  // One second of a 55 Hz tone at 12 dB over the ceiling, then music that needs no
  // limiting: after a new start it comes out as it went in.
  std::vector<float> loud(static_cast<size_t>(rate));
  for (size_t i = 0; i < loud.size(); ++i) {
    loud[i] = static_cast<float>(4.0 * std::sin(6.283185307179586 * 55.0 * (i + 0.5) / rate));
  }
  const std::vector<float> music = hgtest::MusicLike(rate / 2, rate, 0.8f, 12);
  ASSERT_NE(music[0], 0.0f);
  const size_t compared = music.size() - static_cast<size_t>(delay);
  const size_t first60ms = static_cast<size_t>(rate * 60 / 1000);
  const struct {
    const char* what;
    int32_t gap;
    int32_t softnessPosition;
    bool afresh;
  } cases[] = {
      {"N zeros", delay + 1, kDefaultSoftnessPosition, true},
      {"0.5 s", rate / 2, kDefaultSoftnessPosition, true},
      {"2 s", 2 * rate, kDefaultSoftnessPosition, true},
      {"10 s", 10 * rate, kDefaultSoftnessPosition, true},
      {"2 s, softness -5", 2 * rate, 0, true},
      {"N - 1 zeros", delay, kDefaultSoftnessPosition, false},
      {"N - 1 zeros, softness -5", delay, 0, false},
  };
  // Appends the outputs of input to out.
  const auto process = [](TLimiter& limiter, const std::vector<float>& input, bool literal,
                          std::vector<float>& out) {
    const size_t at = out.size();
    out.resize(at + input.size());
    for (size_t pos = 0; pos < input.size(); pos += 4096) {
      const int32_t size = static_cast<int32_t>(std::min<size_t>(4096, input.size() - pos));
      const float* in[1] = {input.data() + pos};
      float* o[1] = {out.data() + at + pos};
      if (literal) {
        limiter.ProcessSampleBySample(in, o, size);
      } else {
        limiter.Process(in, o, size);
      }
    }
  };
  const auto peak = [](const float* from, size_t count) {
    float p = 0.0f;
    for (size_t i = 0; i < count; ++i) p = std::max(p, std::fabs(from[i]));
    return p;
  };
  for (const auto& c : cases) {
    for (const bool literal : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (literal ? ", sample loop" : ", Process"));
      TLimiter fresh;
      fresh.softness = SoftnessTable[c.softnessPosition];
      ASSERT_TRUE(fresh.OnStart(rate, 1));
      std::vector<float> expected;
      process(fresh, music, literal, expected);

      TLimiter limiter;
      limiter.softness = SoftnessTable[c.softnessPosition];
      ASSERT_TRUE(limiter.OnStart(rate, 1));
      std::vector<float> before = loud;
      for (int32_t i = 0; i < c.gap; ++i) before.push_back(i % 5 == 2 ? -0.0f : 0.0f);
      std::vector<float> out;
      process(limiter, before, literal, out);
      const TLimiterChannel& ch = *limiter.channels[0];
      if (c.afresh) {
        EXPECT_EQ(ch.envelope, 1.0f);
        EXPECT_EQ(ch.releasing, 0.0f);
        EXPECT_EQ(ch.releaseCount, 0);
        EXPECT_EQ(ch.halfWaveStart, nullptr);
      } else {
        EXPECT_GT(ch.envelope, 1.1f) << "the reduction is held";
        EXPECT_EQ(ch.releasing, 1.0f);
      }
      process(limiter, music, literal, out);
      for (size_t i = loud.size(); i < before.size(); ++i) {
        ASSERT_EQ(out[i + static_cast<size_t>(delay)], 0.0f) << "output of gap sample " << i;
      }
      const float* const got = out.data() + before.size() + static_cast<size_t>(delay);
      const float* const want = expected.data() + delay;
      if (c.afresh) {
        EXPECT_TRUE(hgtest::SameBits(got, want, static_cast<int64_t>(compared)));
      } else {
        EXPECT_LT(peak(got, first60ms), peak(want, first60ms) * 0.95f);
      }
    }
  }
}
