// SPDX-License-Identifier: MIT
// Audio through the effect equals audio through the C interface of the same library for
// the same settings, bit for bit: the effect adds nothing between host and engine, and
// its parameters and programs reach the engine as the settings they stand for.
#include <cfloat>
#include <cmath>
#include <limits>

#include "VstTestHost.h"

using namespace vsthost;

namespace {

class VstAudioTest : public VstHostTest {};

constexpr int32_t kRate = 8000;
constexpr int32_t kFrames = 6000;

struct TParameter {
  int32_t index;
  float value;
};

// Settings given to the effect as normalised values and to the C interface as the
// linear values and softness step they stand for.
struct TAudioCase {
  const char* what;
  std::vector<TParameter> parameters;
  float inputGain;
  float outCeiling;
  int32_t softnessStep;
  int32_t channels;  // 1: the host reports the second input unconnected
  int32_t blockSize;
};

const TAudioCase kAudioCases[] = {
    {"defaults", {}, 1.0f, 1.0f, 0, 2, 256},
    {"+6 dB into -9 dB, step -2",
     {{0, 0.5f}, {1, 0.5f}, {2, 0.25f}},
     1.9952623f,
     0.3548134f,
     -2,
     2,
     64},
    {"+24 dB into -18 dB, step +5",
     {{0, 1.0f}, {1, 0.0f}, {2, 1.0f}},
     15.848932f,
     0.12589253f,
     5,
     2,
     1000},
    {"-12 dB, step -5, odd blocks", {{0, 0.0f}, {2, 0.0f}}, 0.25118864f, 1.0f, -5, 2, 77},
    {"mono, +6 dB, step +4", {{0, 0.5f}, {2, 0.95f}}, 1.9952623f, 1.0f, 4, 1, 333},
    {"single-sample blocks", {{1, 0.5f}}, 1.0f, 0.3548134f, 0, 2, 1},
};

TEST_F(VstAudioTest, SameAsTheCInterface) {
  const Channels input = TestSignal(2, kFrames);
  for (const TAudioCase& c : kAudioCases) {
    SCOPED_TRACE(c.what);
    TScriptedHost host;
    host.sampleRate = kRate;
    host.pinAnswer = c.channels == 1 ? 1 : 0;
    TPlugin plugin(host);
    for (const TParameter& p : c.parameters) {
      plugin.SetParameter(p.index, p.value);
    }
    plugin.Dispatch(kOpen);
    plugin.Resume();
    const Channels fromEffect = RenderPlugin(plugin, input, c.blockSize, 2, 0.5f);
    plugin.Suspend();

    const Channels used(input.begin(), input.begin() + c.channels);
    const Channels fromCapi =
        RenderCapi(kRate, c.inputGain, c.outCeiling, c.softnessStep, used, c.blockSize);
    for (int32_t ch = 0; ch < c.channels; ++ch) {
      EXPECT_TRUE(SameBits(fromEffect[static_cast<size_t>(ch)], fromCapi[static_cast<size_t>(ch)]))
          << "channel " << ch;
    }
    if (c.channels == 1) {
      EXPECT_EQ(fromEffect[1], std::vector<float>(kFrames, 0.5f));
    }
  }
}

TEST_F(VstAudioTest, LimitingActuallyHappens) {
  // Guards the comparison above against a signal that never reaches the ceiling.
  const Channels input = TestSignal(2, kFrames);
  const Channels limited = RenderCapi(kRate, 1.9952623f, 0.3548134f, 0, input, 512);
  float peakIn = 0.0f;
  float peakOut = 0.0f;
  for (int32_t i = 0; i < kFrames; ++i) {
    peakIn = std::max(peakIn, std::fabs(input[0][static_cast<size_t>(i)]));
    peakOut = std::max(peakOut, std::fabs(limited[0][static_cast<size_t>(i)]));
  }
  EXPECT_GT(peakIn * 1.9952623f, 1.0f);
  EXPECT_LE(peakOut, 0.3548134f * 1.0001f);
  EXPECT_GT(peakOut, 0.3f);
}

// Runs a fresh start of the effect's engine (suspend, resume) and compares it with a
// fresh C-interface engine holding the given settings.
::testing::AssertionResult RunsWith(TPlugin& plugin, float inputGain, float outCeiling,
                                    int32_t step) {
  const Channels input = TestSignal(2, 4000);
  plugin.Suspend();
  plugin.Resume();
  const Channels fromEffect = RenderPlugin(plugin, input, 500);
  const Channels fromCapi = RenderCapi(kRate, inputGain, outCeiling, step, input, 500);
  for (size_t ch = 0; ch < 2; ++ch) {
    ::testing::AssertionResult same = SameBits(fromEffect[ch], fromCapi[ch]);
    if (!same) {
      return same << " (channel " << ch << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(VstAudioTest, ProgramsBringTheirSettingsBack) {
  TScriptedHost host;
  host.sampleRate = kRate;
  TPlugin plugin(host);
  plugin.Resume();

  plugin.SetParameter(0, 1.0f);
  plugin.SetParameter(1, 0.5f);
  EXPECT_TRUE(RunsWith(plugin, 15.848932f, 0.3548134f, 0)) << "program 0 edited";

  plugin.Dispatch(kSetProgram, 0, 7);
  EXPECT_TRUE(RunsWith(plugin, 1.0f, 1.0f, 0)) << "program 7 untouched";
  plugin.SetParameter(0, 0.5f);
  plugin.SetParameter(2, 0.25f);
  EXPECT_TRUE(RunsWith(plugin, 1.9952623f, 1.0f, -2)) << "program 7 edited";

  plugin.Dispatch(kSetProgram, 0, 0);
  EXPECT_TRUE(RunsWith(plugin, 15.848932f, 0.3548134f, 0)) << "back to program 0";
  plugin.Dispatch(kSetProgram, 0, 16);
  plugin.SetParameter(3, 0.1f);
  EXPECT_TRUE(RunsWith(plugin, 15.848932f, 0.3548134f, 0)) << "refused changes";
  plugin.Dispatch(kSetProgram, 0, 7);
  EXPECT_TRUE(RunsWith(plugin, 1.9952623f, 1.0f, -2)) << "back to program 7";
  plugin.Suspend();
}

TEST_F(VstAudioTest, ChangeWhileRunningAppliesWithoutRestart) {
  // A parameter change between blocks reaches the running engine as HG_SetParameters
  // between the same blocks does.
  TScriptedHost host;
  host.sampleRate = kRate;
  TPlugin plugin(host);
  plugin.Resume();
  const Channels input = TestSignal(2, kFrames);
  const Channels first(2, std::vector<float>(input[0].begin(), input[0].begin() + 3000));
  const Channels second(2, std::vector<float>(input[0].begin() + 3000, input[0].end()));
  RenderPlugin(plugin, first, 250);
  plugin.SetParameter(0, 1.0f);
  const Channels fromEffect = RenderPlugin(plugin, second, 250);
  plugin.Suspend();

  const TLibrary& library = TLibrary::Get();
  HG_Instance* instance = library.Create();
  library.OnStart(instance, kRate, 2);
  Channels fromCapi(2, std::vector<float>(3000));
  for (const Channels* part : {&first, &second}) {
    if (part == &second) {
      library.SetParameters(instance, 15.848932f, 1.0f, 0);
    }
    for (int32_t start = 0; start < 3000; start += 250) {
      const float* in[2] = {(*part)[0].data() + start, (*part)[1].data() + start};
      float* out[2] = {fromCapi[0].data() + start, fromCapi[1].data() + start};
      library.Process(instance, in, out, 250);
    }
  }
  library.Release(instance);
  EXPECT_TRUE(SameBits(fromEffect[0], fromCapi[0]));
  EXPECT_TRUE(SameBits(fromEffect[1], fromCapi[1]));
}

// An infinite sample, or a level that overflows, silences its own half-wave and nothing
// else: a 100 Hz sine at 0.5 (half-waves of 40 samples, latency 999) comes out scaled by
// the input gain everywhere but there, without a NaN, on both channels.
TEST_F(VstAudioTest, InfiniteSampleSilencesItsHalfWaveOnly) {
  constexpr int32_t kLatency = 999;
  constexpr int32_t kHalf = 40;
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* what;
    float gainParameter;  // Input Gain, normalised
    float inputGain;      // the factor it stands for
    size_t channel;
    int32_t at;
    float value;
  } cases[] = {
      {"+inf on the left", 1.0f / 3.0f, 1.0f, 0, 1207, inf},
      {"-inf on the right, first sample", 1.0f / 3.0f, 1.0f, 1, 0, -inf},
      {"FLT_MAX at +6 dB on the left", 0.5f, 1.9952623f, 0, 2087, FLT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Channels input(2, std::vector<float>(kFrames));
    for (int32_t i = 0; i < kFrames; ++i) {
      const float x = static_cast<float>(0.5 * std::sin(6.283185307179586 * (i + 0.5) / 80.0));
      input[0][static_cast<size_t>(i)] = input[1][static_cast<size_t>(i)] = c.channel == 1 ? -x : x;
    }
    input[c.channel][static_cast<size_t>(c.at)] = c.value;
    TScriptedHost host;
    host.sampleRate = kRate;
    TPlugin plugin(host);
    plugin.SetParameter(0, c.gainParameter);
    plugin.Resume();
    const Channels output = RenderPlugin(plugin, input, 256);
    plugin.Suspend();
    const int32_t first = c.at - c.at % kHalf;
    for (size_t ch = 0; ch < 2; ++ch) {
      std::vector<float> expected(static_cast<size_t>(kFrames), 0.0f);
      for (int32_t i = 0; i + kLatency < kFrames; ++i) {
        const bool silenced = ch == c.channel && i >= first && i < first + kHalf;
        expected[static_cast<size_t>(i + kLatency)] =
            silenced ? 0.0f : input[ch][static_cast<size_t>(i)] * c.inputGain;
      }
      EXPECT_TRUE(SameBits(output[ch], expected)) << "channel " << ch;
    }
  }
}

// A host's digital silence as long as the delay line (N = 1000 at 8000 Hz) or longer
// between a loud passage and quieter music lets the effect start afresh: the music comes
// out as after a new resume, bit for bit. One zero fewer, and the loud passage's
// reduction still holds it down.
TEST_F(VstAudioTest, SilenceAsLongAsTheDelayLineStartsAfresh) {
  const int32_t cells = 1000;
  Channels loud = TestSignal(2, kFrames);
  Channels music = TestSignal(2, 3000);
  for (auto& ch : loud)
    for (float& x : ch) x *= 2.0f;
  for (auto& ch : music)
    for (float& x : ch) x *= 0.4f;
  const struct {
    const char* what;
    int32_t gap;
    bool afresh;
  } cases[] = {
      {"N zeros", cells, true}, {"2 s", 2 * kRate, true}, {"N - 1 zeros", cells - 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScriptedHost host;
    host.sampleRate = kRate;
    TPlugin plugin(host);
    plugin.Dispatch(kOpen);
    plugin.Resume();
    Channels input = loud;
    for (size_t ch = 0; ch < 2; ++ch) {
      input[ch].resize(input[ch].size() + static_cast<size_t>(c.gap), ch == 0 ? 0.0f : -0.0f);
      input[ch].insert(input[ch].end(), music[ch].begin(), music[ch].end());
    }
    const Channels output = RenderPlugin(plugin, input, 512);
    plugin.Suspend();
    plugin.Resume();
    const Channels fresh = RenderPlugin(plugin, music, 512);
    plugin.Suspend();
    const size_t from = loud[0].size() + static_cast<size_t>(c.gap) + (cells - 1);
    for (size_t ch = 0; ch < 2; ++ch) {
      const std::vector<float> got(output[ch].begin() + static_cast<ptrdiff_t>(from),
                                   output[ch].end());
      const std::vector<float> want(fresh[ch].begin() + (cells - 1), fresh[ch].end());
      EXPECT_EQ(static_cast<bool>(SameBits(got, want)), c.afresh) << "channel " << ch;
    }
  }
}

}  // namespace
