// SPDX-License-Identifier: MIT
// The effect object against the engine it wraps: its lifecycle and latency over a table
// of rates, the values, the block cut at each change (bit for bit the engine's audio with
// the settings changed at those frames), silence while not active, Reset, and the meter
// delayed by the latency.
#include "TEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "CappedChild.h"
#include "SameBits.h"
#include "TMusicSource.h"
#include "SettingScales.h"
#include "TDcBlocker.h"
#include "TLimiter.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

struct TStereo {
  std::vector<float> left, right;
  explicit TStereo(size_t n) : left(n), right(n) {}
  const float* in[2] = {};
  float* out[2] = {};
  const float* const* In() {
    in[0] = left.data();
    in[1] = right.data();
    return in;
  }
  float* const* Out() {
    out[0] = left.data();
    out[1] = right.data();
    return out;
  }
};

TStereo Music(size_t n, int32_t rate, uint64_t seed) {
  TStereo s(n);
  hgtest::TMusicSource source(seed, rate);
  float* channels[2] = {s.left.data(), s.right.data()};
  source.Fill(channels, 2, static_cast<int32_t>(n));
  return s;
}

TEST(TEffect, ActivatesAtRatesFrom8HzWithTheLatencyOfTheRate) {
  const struct {
    double rate;
    bool active;
    int32_t latency;
  } cases[] = {{44100.0, true, 5511}, {48000.0, true, 5999},    {96000.5, true, 11999},
               {8.0, true, 0},        {15.99, true, 0},         {16.0, true, 1},
               {7.99, false, 0},      {0.0, false, 0},          {-48000.0, false, 0},
               {kNan, false, 0},      {2147483648.0, false, 0}, {1e300, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(TEffect::LatencyForRate(c.rate), c.latency);
    TEffect effect(2);
    EXPECT_EQ(effect.Activate(c.rate), c.active);
    EXPECT_EQ(effect.IsActive(), c.active);
    EXPECT_EQ(effect.Latency(), c.latency);
    effect.Deactivate();
    EXPECT_FALSE(effect.IsActive());
    EXPECT_EQ(effect.Latency(), 0);
  }
  // A refused rate leaves an active effect stopped, nothing held.
  TEffect effect(1);
  ASSERT_TRUE(effect.Activate(48000.0));
  EXPECT_FALSE(effect.Activate(4.0));
  EXPECT_FALSE(effect.IsActive());
  EXPECT_EQ(TEffect(0).ChannelCount(), 1);
  EXPECT_EQ(TEffect(5).ChannelCount(), 2);
}

#if defined(HG_CAPPED_CHILD)
// 0 when an activation whose memory cannot be had (a delay line of 268 million cells, in
// an address space capped at 256 MiB) leaves the effect inactive, silent and at latency 0,
// with its values, and a later activation works.
int ActivateWithoutMemory() {
  TEffect effect(2);
  effect.SetValue(kParamInputGain, 5.0);
  if (effect.Activate(2147483000.0)) return 1;
  if (effect.IsActive() || effect.Latency() != 0) return 2;
  std::vector<float> block(64, 0.5f);
  float* io[2] = {block.data(), block.data()};
  effect.Process(io, io, 64, nullptr);
  for (float v : block) {
    if (v != 0.0f) return 3;
  }
  if (!effect.Activate(44100.0) || effect.Latency() != 5511) return 4;
  return effect.Value(kParamInputGain) == 5.0 ? 0 : 5;
}

TEST(TEffect, AnActivationThatCannotBeAllocatedHoldsNothing) {
  EXPECT_EQ(hgtest::InCappedChild(ActivateWithoutMemory), 0);
}
#endif

TEST(TEffect, ValuesAreClampedAndNanAndUnknownIdsChangeNothing) {
  TEffect effect(2);
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    EXPECT_EQ(effect.Value(id), EffectParamAt(id)->defaultValue);
  }
  effect.SetValue(kParamInputGain, 30.0);
  effect.SetValue(kParamOutCeiling, -2.5);
  effect.SetValue(kParamSoftness, -2.5);
  effect.SetValue(kParamOutCeiling, kNan);
  effect.SetValue(kEffectParamCount, 1.0);
  EXPECT_EQ(effect.Value(kParamInputGain), 24.0);
  EXPECT_EQ(effect.Value(kParamOutCeiling), -2.5);
  EXPECT_EQ(effect.Value(kParamSoftness), -3.0);
  EXPECT_EQ(effect.Value(kEffectParamCount), 0.0);
  const TEffectChange changes[] = {{0, kParamInputGain, -4.0}, {900, kParamSoftness, 1.0}};
  const TEffectChangeArray list(changes, 2);
  effect.ApplyChanges(&list);
  effect.ApplyChanges(nullptr);
  EXPECT_EQ(effect.Value(kParamInputGain), -4.0);
  EXPECT_EQ(effect.Value(kParamSoftness), 1.0);
}

// The engine driven by hand: the settings of the values in force, the block processed
// span by span between the frames where they change; where the high-pass is on, the
// input filtered first by the tool's filter, started afresh where it was switched on.
struct TSpan {
  uint32_t to;
  double gainDb, ceilingDb, step;
  bool highPass = false;
};

std::vector<float> EngineAudio(TStereo input, int32_t rate, const std::vector<TSpan>& spans) {
  TLimiter limiter;
  EXPECT_TRUE(limiter.OnStart(rate, 2));
  std::optional<TDcBlocker> filter;
  uint32_t from = 0;
  for (const TSpan& s : spans) {
    limiter.inputGain = InputGainOfDb(s.gainDb);
    limiter.outCeiling = OutCeilingOfDb(s.ceilingDb);
    limiter.softness = SoftnessOfStep(SoftnessStepOf(s.step));
    const float* in[2] = {input.left.data() + from, input.right.data() + from};
    float* out[2] = {input.left.data() + from, input.right.data() + from};
    if (!s.highPass) {
      filter.reset();
    } else {
      if (!filter) {
        filter.emplace(2, rate);
      }
      filter->Process(out, static_cast<int32_t>(s.to - from));
    }
    limiter.Process(in, out, static_cast<int32_t>(s.to - from));
    from = s.to;
  }
  std::vector<float> both = input.left;
  both.insert(both.end(), input.right.begin(), input.right.end());
  return both;
}

TEST(TEffect, TheBlockIsCutAtEachChangeAsTheEngineWouldBe) {
  const int32_t rate = 8000;
  const uint32_t frames = 6000;
  const TStereo music = Music(frames, rate, 5);
  const struct {
    const char* what;
    std::vector<TEffectChange> changes;
    std::vector<TSpan> spans;
  } cases[] = {
      {"no change", {}, {{frames, 0.0, 0.0, 0.0}}},
      {"in order",
       {{0, kParamInputGain, 12.0},
        {1500, kParamOutCeiling, -6.0},
        {1500, kParamSoftness, 4.0},
        {4001, kParamInputGain, 18.5}},
       {{1500, 12.0, 0.0, 0.0}, {4001, 12.0, -6.0, 4.0}, {frames, 18.5, -6.0, 4.0}}},
      {"late and beyond the block",
       {{3000, kParamInputGain, 9.0},
        {1000, kParamSoftness, -5.0},
        {frames + 50, kParamOutCeiling, -3.0}},
       {{3000, 0.0, 0.0, 0.0}, {frames, 9.0, 0.0, -5.0}}},
      {"clamped and NaN",
       {{10, kParamInputGain, 99.0}, {2000, kParamInputGain, kNan}},
       {{10, 0.0, 0.0, 0.0}, {frames, 24.0, 0.0, 0.0}}},
      {"high-pass on, off and on again",
       {{500, kParamHighPass, 1.0},
        {2500, kParamHighPass, 0.0},
        {2500, kParamInputGain, 6.0},
        {4000, kParamHighPass, 0.7},
        {4500, kParamHighPass, 1.0}},
       {{500, 0.0, 0.0, 0.0},
        {2500, 0.0, 0.0, 0.0, true},
        {4000, 6.0, 0.0, 0.0},
        {frames, 6.0, 0.0, 0.0, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TEffect effect(2);
    ASSERT_TRUE(effect.Activate(rate));
    TStereo audio = music;
    const TEffectChangeArray list(c.changes.data(), static_cast<uint32_t>(c.changes.size()));
    effect.Process(audio.In(), audio.Out(), frames, &list);
    std::vector<float> both = audio.left;
    both.insert(both.end(), audio.right.begin(), audio.right.end());
    EXPECT_TRUE(hgtest::SameBits(both, EngineAudio(music, rate, c.spans)));
  }
}

// Below the lowest rate the filter serves the switch changes nothing; the effect still
// runs there.
TEST(TEffect, TheHighPassNeedsItsLowestRate) {
  const int32_t rate = TDcBlocker::kLowestRate - 1;
  const TStereo music = Music(400, rate, 13);
  TEffect effect(2);
  effect.SetValue(kParamHighPass, 1.0);
  ASSERT_TRUE(effect.Activate(rate));
  TStereo audio = music;
  effect.Process(audio.In(), audio.Out(), 400, nullptr);
  std::vector<float> both = audio.left;
  both.insert(both.end(), audio.right.begin(), audio.right.end());
  EXPECT_TRUE(hgtest::SameBits(both, EngineAudio(music, rate, {{400, 0.0, 0.0, 0.0}})));
}

// Values set while not active, or from another call between blocks, apply from the
// next span on; a block of no frames applies its changes and outputs nothing.
TEST(TEffect, ValuesSetBetweenBlocksAndBeforeActivationApply) {
  const int32_t rate = 8000;
  const TStereo music = Music(4000, rate, 9);
  TEffect effect(2);
  effect.SetValue(kParamInputGain, 15.0);
  ASSERT_TRUE(effect.Activate(rate));
  TStereo audio = music;
  effect.Process(audio.In(), audio.Out(), 1000, nullptr);
  const TEffectChange flush[] = {{0, kParamSoftness, 5.0}};
  const TEffectChangeArray list(flush, 1);
  effect.Process(nullptr, nullptr, 0, &list);
  effect.SetValue(kParamOutCeiling, -9.0);
  float* out[2] = {audio.left.data() + 1000, audio.right.data() + 1000};
  effect.Process(out, out, 3000, nullptr);
  std::vector<float> both = audio.left;
  both.insert(both.end(), audio.right.begin(), audio.right.end());
  EXPECT_TRUE(hgtest::SameBits(
      both, EngineAudio(music, rate, {{1000, 15.0, 0.0, 0.0}, {4000, 15.0, -9.0, 5.0}})));
}

TEST(TEffect, SilenceWhileNotActiveAndResetStartsAfresh) {
  const int32_t rate = 8000;
  const TStereo music = Music(3000, rate, 11);
  TEffect effect(2);
  TStereo audio = music;
  const TEffectChange change[] = {{100, kParamInputGain, 6.0}};
  const TEffectChangeArray list(change, 1);
  effect.Process(audio.In(), audio.Out(), 3000, &list);
  EXPECT_TRUE(hgtest::SameBits(audio.left, std::vector<float>(3000, 0.0f)));
  EXPECT_TRUE(hgtest::SameBits(audio.right, std::vector<float>(3000, 0.0f)));
  EXPECT_EQ(effect.Value(kParamInputGain), 6.0) << "changes apply while not active";

  // Reset in the middle of a cycle: the rest comes out as from a fresh activation, the
  // high-pass's state emptied too.
  effect.SetValue(kParamHighPass, 1.0);
  ASSERT_TRUE(effect.Activate(rate));
  TStereo first = music;
  effect.Process(first.In(), first.Out(), 3000, nullptr);
  effect.Reset();
  TStereo again = music;
  effect.Process(again.In(), again.Out(), 3000, nullptr);
  EXPECT_TRUE(hgtest::SameBits(first.left, again.left));
  EXPECT_TRUE(hgtest::SameBits(first.right, again.right));
  EXPECT_EQ(effect.ReductionDb(), 0.0f) << "the meter starts afresh too";
}

// One loud half-wave 6.02 dB over the ceiling, in silence: the meter shows its reduction
// when it comes out, a latency after it went in (to within a block and a slot of the meter),
// and nothing before or well after.
TEST(TEffect, TheMeterShowsAReductionWhenTheHalfWaveComesOut) {
  const int32_t rate = 8000;  // latency 999
  const uint32_t block = 32;
  const uint32_t at = 4000;
  const uint32_t total = 8000;
  for (uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    TEffect effect(static_cast<int32_t>(channels));
    ASSERT_TRUE(effect.Activate(rate));
    const int32_t latency = effect.Latency();
    std::vector<float> signal(total, 0.0f);
    for (uint32_t i = 0; i < 9; ++i) {
      signal[at + i] = 2.0f;
    }
    signal[at + 9] = -0.001f;
    int64_t firstShown = -1;
    int64_t lastShown = -1;
    float deepest = 0.0f;
    for (uint32_t from = 0; from < total; from += block) {
      std::vector<float> left(signal.begin() + from, signal.begin() + from + block);
      std::vector<float> right = left;
      float* io[2] = {left.data(), right.data()};
      effect.Process(io, io, block, nullptr);
      const float db = effect.ReductionDb();
      if (db < 0.0f) {
        firstShown = firstShown < 0 ? from : firstShown;
        lastShown = from;
        deepest = std::min(deepest, db);
      }
    }
    ASSERT_GE(firstShown, 0) << "the reduction is shown";
    EXPECT_NEAR(deepest, -6.0206f, 1e-3f);
    // The meter keeps levels in slots of 64 input positions: exact to within one.
    const int64_t slot = TMeterDelay::kSlotSamples;
    EXPECT_GE(firstShown + static_cast<int64_t>(block) + slot, at + latency)
        << "not before it comes out";
    EXPECT_LE(lastShown, at + latency + 10 + slot + static_cast<int64_t>(block))
        << "and only while it comes out";
  }
}

}  // namespace

namespace {

// The bypass keeps the latency: while on, the output is the input of `latency` samples
// earlier, unchanged (silence while the delay fills); the limiter keeps running unheard,
// so that around the switches the output is, sample for sample, either the delayed input
// or what the effect gives without any bypass. Blocks shorter and longer than the
// scratch the limiter runs into, in place and not, mono and stereo.
TEST(TEffect, BypassPassesTheInputDelayedByTheLatencyAndRejoinsTheLimiter) {
  constexpr int32_t kRate = 8000;  // latency 999
  constexpr size_t kFrames = 6000;
  constexpr uint32_t kOn = 1700, kOff = 4100;
  const struct {
    int32_t channels;
    uint32_t block;
    bool inPlace;
  } cases[] = {{2, 64, false}, {2, 1000, true}, {1, 257, true}, {1, 3001, false}, {2, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " channels, blocks of " << c.block
                                      << (c.inPlace ? ", in place" : ""));
    const TStereo input = Music(kFrames, kRate, 77);
    const int32_t latency = TEffect::LatencyForRate(kRate);
    // Without the bypass, loud enough to be limited. An effect made without the bypass
    // (as the LV2 plug-in's is) ignores the switch.
    auto render = [&](bool withBypass, TEffectBypass offered = TEffectBypass::kOffered) {
      TStereo work = input;
      TStereo out(kFrames);
      TEffect effect(c.channels, offered);
      effect.SetValue(kParamInputGain, 12.0);
      EXPECT_TRUE(effect.Activate(kRate));
      for (uint32_t start = 0; start < kFrames; start += c.block) {
        const uint32_t n = std::min<uint32_t>(c.block, static_cast<uint32_t>(kFrames) - start);
        // The block cut where the bypass switches, as a format with bypass points does.
        uint32_t from = start;
        for (const auto& [at, on] : {std::pair{kOn, true}, std::pair{kOff, false}}) {
          if (withBypass && at >= start && at < start + n) {
            if (at > from) {
              const float* in[2] = {work.left.data() + from, work.right.data() + from};
              float* sep[2] = {out.left.data() + from, out.right.data() + from};
              float* same[2] = {work.left.data() + from, work.right.data() + from};
              effect.Process(in, c.inPlace ? same : sep, at - from, nullptr);
            }
            effect.SetBypass(on);
            from = at;
          }
        }
        const float* in[2] = {work.left.data() + from, work.right.data() + from};
        float* sep[2] = {out.left.data() + from, out.right.data() + from};
        float* same[2] = {work.left.data() + from, work.right.data() + from};
        effect.Process(in, c.inPlace ? same : sep, start + n - from, nullptr);
      }
      EXPECT_EQ(effect.Bypassed(), false);
      return c.inPlace ? work : out;
    };
    const TStereo limited = render(false);
    const TStereo bypassed = render(true);
    const TStereo notOffered = render(true, TEffectBypass::kNone);
    for (int32_t ch = 0; ch < c.channels; ++ch) {
      const std::vector<float>& in = ch == 0 ? input.left : input.right;
      const std::vector<float>& plain = ch == 0 ? limited.left : limited.right;
      const std::vector<float>& got = ch == 0 ? bypassed.left : bypassed.right;
      std::vector<float> expected = plain;
      for (size_t i = kOn; i < kOff; ++i) {
        expected[i] =
            i >= static_cast<size_t>(latency) ? in[i - static_cast<size_t>(latency)] : 0.0f;
      }
      EXPECT_TRUE(hgtest::SameBits(got, expected)) << "channel " << ch;
      EXPECT_TRUE(hgtest::SameBits(ch == 0 ? notOffered.left : notOffered.right, plain))
          << "channel " << ch << ", the bypass not offered";
    }
  }
}

}  // namespace

namespace {

// The engine alone in the true-peak mode over the whole of `music`, at 3 dB of input gain
// and a -1 dB ceiling: both channels, left then right.
std::vector<float> TruePeakEngineAudio(const TStereo& music, int32_t rate) {
  TLimiter engine;
  engine.truePeak = true;
  engine.inputGain = InputGainOfDb(3.0);
  engine.outCeiling = OutCeilingOfDb(-1.0);
  EXPECT_TRUE(engine.OnStart(rate, 2));
  TStereo audio = music;
  engine.Process(audio.In(), audio.Out(), static_cast<int32_t>(audio.left.size()));
  engine.OnStop(false, nullptr, 0, nullptr);
  std::vector<float> both = audio.left;
  both.insert(both.end(), audio.right.begin(), audio.right.end());
  return both;
}

// The true-peak switch: on from the start it is the engine's true-peak mode bit for bit at
// the same latency; switched on while running it restarts the delay line (N - 1 samples of
// silence), then goes on as that mode from the switch; off again, the sample-peak mode;
// below 1024 Hz it stays off.
TEST(TEffect, TheTruePeakSwitchRunsTheEnginesTruePeakMode) {
  const int32_t rate = 44100;
  const size_t n = 30000;
  const TStereo music = Music(n, rate, 21);
  auto settings = [](TEffect& effect) {
    effect.SetValue(kParamInputGain, 3.0);
    effect.SetValue(kParamOutCeiling, -1.0);
  };
  {
    TEffect effect(2);
    settings(effect);
    effect.SetValue(kParamTruePeak, 1.0);
    ASSERT_TRUE(effect.Activate(rate));
    EXPECT_EQ(effect.Latency(), TLimiter::GetSizeDelayLine(rate) - 1);
    TStereo audio = music;
    effect.Process(audio.In(), audio.Out(), static_cast<uint32_t>(n), nullptr);
    std::vector<float> both = audio.left;
    both.insert(both.end(), audio.right.begin(), audio.right.end());
    EXPECT_TRUE(hgtest::SameBits(both, TruePeakEngineAudio(music, rate)));
  }
  {
    // Switched on at frame 10000: from there, what the mode gives the rest of the music
    // after a new start.
    TEffect effect(2);
    settings(effect);
    ASSERT_TRUE(effect.Activate(rate));
    TStereo audio = music;
    const TEffectChange on[] = {{10000, kParamTruePeak, 1.0}};
    const TEffectChangeArray list(on, 1);
    effect.Process(audio.In(), audio.Out(), static_cast<uint32_t>(n), &list);
    TStereo rest(n - 10000);
    std::copy(music.left.begin() + 10000, music.left.end(), rest.left.begin());
    std::copy(music.right.begin() + 10000, music.right.end(), rest.right.begin());
    const std::vector<float> expected = TruePeakEngineAudio(rest, rate);
    std::vector<float> got(audio.left.begin() + 10000, audio.left.end());
    got.insert(got.end(), audio.right.begin() + 10000, audio.right.end());
    EXPECT_TRUE(hgtest::SameBits(got, expected));
    // Off again: the sample-peak mode, the delay line restarted once more.
    effect.SetValue(kParamTruePeak, 0.0);
    TStereo again = music;
    effect.Process(again.In(), again.Out(), static_cast<uint32_t>(n), nullptr);
    std::vector<float> both = again.left;
    both.insert(both.end(), again.right.begin(), again.right.end());
    EXPECT_TRUE(hgtest::SameBits(
        both, EngineAudio(music, rate, {{static_cast<uint32_t>(n), 3.0, -1.0, 0.0}})));
  }
  {
    const TStereo slow = Music(2000, 1000, 22);
    TEffect effect(2);
    effect.SetValue(kParamTruePeak, 1.0);
    ASSERT_TRUE(effect.Activate(1000));
    EXPECT_EQ(effect.Value(kParamTruePeak), 1.0);
    TStereo audio = slow;
    effect.Process(audio.In(), audio.Out(), 2000, nullptr);
    std::vector<float> both = audio.left;
    both.insert(both.end(), audio.right.begin(), audio.right.end());
    EXPECT_TRUE(hgtest::SameBits(both, EngineAudio(slow, 1000, {{2000, 0.0, 0.0, 0.0}})));
  }
}

}  // namespace
