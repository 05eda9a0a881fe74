// SPDX-License-Identifier: MIT
// The effect as a host finds it: the record after VSTPluginMain, the latency it reports,
// the audio lifecycle, the channel count, the requests it makes to the host and the
// answers it gives by default. Everything goes through the record, by opcode number.
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "VstTestHost.h"

using namespace vsthost;

namespace {

// Drives the effect against a scripted host: a test sets the host's answers, builds a TPlugin on
// it, sends opcodes or blocks of audio, then reads record fields, output samples or the host's
// request log. The host's answers count at the moment the effect asks, so a new sampleRate takes
// effect at the next open or resume and a new pinAnswer at the next resume. Outputs pre-filled
// with a marker value show whether a call wrote to them. A rate of 8000 keeps the delay line at
// 1000 cells, so sound arrives after few samples.
class VstEffectTest : public VstHostTest {};

// Index of the first output sample that is not 0.0, or -1.
int32_t FirstNonZero(const std::vector<float>& samples) {
  for (size_t i = 0; i < samples.size(); ++i) {
    // Exact comparison: a negative zero counts as silence, while a NaN, unequal to everything,
    // counts as a non-zero sample.
    if (samples[i] != 0.0f) {
      return static_cast<int32_t>(i);
    }
  }
  // Also the result for an empty vector.
  return -1;
}

// Sends an impulse at sample 0 through a running effect and returns the index at which
// it comes out: the delay of the engine's delay line.
int32_t MeasuredLatency(TPlugin& plugin, int32_t frames) {
  // The frames must exceed the delay: with 1000 cells the impulse appears at index 999, so 999
  // frames would give -1. A generous surplus also flushes the delay line, so that a second
  // measurement on the same running effect starts from silence.
  Channels input(2, std::vector<float>(static_cast<size_t>(frames), 0.0f));
  input[0][0] = 0.5f;
  input[0][1] = -0.25f;
  return FirstNonZero(RenderPlugin(plugin, input, 512)[0]);
}

TEST_F(VstEffectTest, HostWithoutVersionGetsNothing) {
  TScriptedHost host;
  host.version = 0;
  TPlugin plugin(host);
  EXPECT_FALSE(plugin.Valid());
  // The version is asked before an effect exists, so the request carries no record, and an answer
  // of 0 ends the construction there.
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.requests[0].opcode, kMasterVersion);
  EXPECT_FALSE(host.requests[0].withEffect);
}

TEST_F(VstEffectTest, RecordAfterEntryPoint) {
  TScriptedHost host;
  TPlugin plugin(host);
  ASSERT_TRUE(plugin.Valid());

  EXPECT_EQ(plugin.Int(kOffMagic), 0x56737450);
  EXPECT_EQ(plugin.Int(kOffNumPrograms), 16);
  EXPECT_EQ(plugin.Int(kOffNumParams), 3);
  EXPECT_EQ(plugin.Int(kOffNumInputs), 2);
  EXPECT_EQ(plugin.Int(kOffNumOutputs), 2);
  EXPECT_EQ(plugin.Int(kOffFlags), 24);
  EXPECT_EQ(plugin.Int(kOffUniqueId), ('Z' << 24) | ('b' << 16) | ('K' << 8) | 'q');
  EXPECT_EQ(plugin.Int(kOffVersion), 1);
  // The delay is computed by open, by resume and by a sample-rate request, not by construction, so
  // a new record reports 0.
  EXPECT_EQ(plugin.InitialDelay(), 0);
  EXPECT_EQ(plugin.Int(kOffRealQualities), 0);
  EXPECT_EQ(plugin.Int(kOffOffQualities), 0);
  EXPECT_EQ(plugin.Field<float>(kOffIoRatio), 1.0f);
  EXPECT_EQ(plugin.Field<intptr_t>(kOffResvd1), 0);
  EXPECT_EQ(plugin.Field<intptr_t>(kOffResvd2), 0);
  EXPECT_EQ(plugin.Field<void*>(kOffUser), nullptr);
  EXPECT_NE(plugin.Field<void*>(kOffObject), nullptr);
  // The accumulating process entry must be callable too, although it leaves the outputs unchanged.
  for (size_t offset :
       {kOffDispatcher, kOffProcess, kOffSetParameter, kOffGetParameter, kOffProcessReplacing}) {
    EXPECT_NE(plugin.Field<void*>(offset), nullptr) << "entry at offset " << offset;
  }
  EXPECT_EQ(plugin.Field<void*>(kOffProcessDoubleReplacing), nullptr);
  const char* record = static_cast<const char*>(plugin.Record());
  // Goes byte by byte to the end of the record, so a stray value in the reserved tail is reported
  // with its offset.
  for (size_t i = kOffFuture; i < kRecordSize; ++i) {
    EXPECT_EQ(record[i], 0) << "reserved byte " << i;
  }

  // Construction asked the host for its version and nothing else.
  ASSERT_EQ(host.requests.size(), 1u);
  EXPECT_EQ(host.requests[0].opcode, kMasterVersion);
  EXPECT_EQ(host.requests[0].index, 0);
  EXPECT_EQ(host.requests[0].value, 0);
}

TEST_F(VstEffectTest, EffectsAreIndependent) {
  TScriptedHost host;
  TPlugin first(host);
  TPlugin second(host);
  ASSERT_TRUE(first.Valid() && second.Valid());
  EXPECT_NE(first.Record(), second.Record());
  // 96000 / 8 gives 12000 cells and a delay of 11999 for the first effect. The second keeps the 0
  // and the default gain it was built with; state shared between the two would show in one of
  // these.
  first.Dispatch(kSetSampleRate, 0, 0, nullptr, 96000.0f);
  first.SetParameter(0, 1.0f);
  EXPECT_EQ(first.InitialDelay(), 11999);
  EXPECT_EQ(second.InitialDelay(), 0);
  EXPECT_EQ(second.GetParameter(0), 0.33333334f);
}

// The reported latency after a sequence of requests: N - 1 with N = whole rate / 8.
struct TLatencyCase {
  const char* what;
  intptr_t hostRate;  // the host's answer to the sample-rate query
  float setRate;      // sent through effSetSampleRate first when positive
  bool blockAndRate;  // sent as effSetBlockSizeAndSampleRate instead
  int32_t finalOp;    // kOpen, kMainsChanged (resume) or -1 (nothing more)
  // Expected delay in the record after the last request; 0 where nothing has computed it yet.
  int32_t delay;
};

// 44100 / 8 is 5512 in whole numbers, so the delay is 5511. A positive answer from the host
// replaces a rate set earlier; an answer of 0 leaves the set rate in force, or the starting rate
// if none was sent. The combined request stores its rate without touching the reported delay, so
// its row without a further request expects 0 and the one with a resume expects 5999.
const TLatencyCase kLatencyCases[] = {
    {"open, host 44100", 44100, 0.0f, false, kOpen, 5511},
    {"open, host 48000", 48000, 0.0f, false, kOpen, 5999},
    {"open, host answers 0: starting rate", 0, 0.0f, false, kOpen, 5511},
    {"set 44100.9: fraction dropped", 44100, 44100.9f, false, -1, 5511},
    {"set 96000", 44100, 96000.0f, false, -1, 11999},
    {"set 48000, resume: host wins", 44100, 48000.0f, false, kMainsChanged, 5511},
    {"set 48000, resume, host answers 0", 0, 48000.0f, false, kMainsChanged, 5999},
    {"set 48000, open, host answers 0", 0, 48000.0f, false, kOpen, 5999},
    {"block size and rate: not recomputed", 44100, 48000.0f, true, -1, 0},
    {"block size and rate, then resume, host 0", 0, 48000.0f, true, kMainsChanged, 5999},
    {"resume, host 96000", 96000, 0.0f, false, kMainsChanged, 11999},
};

TEST_F(VstEffectTest, InitialDelayFollowsTheRateInForce) {
  for (const TLatencyCase& c : kLatencyCases) {
    SCOPED_TRACE(c.what);
    TScriptedHost host;
    host.sampleRate = c.hostRate;
    TPlugin plugin(host);
    ASSERT_TRUE(plugin.Valid());
    if (c.setRate > 0.0f) {
      if (c.blockAndRate) {
        // The combined request answers 1 even though the reported delay does not move until an
        // open or a resume.
        EXPECT_EQ(plugin.Dispatch(kSetBlockSizeAndSampleRate, 0, 512, nullptr, c.setRate), 1);
      } else {
        plugin.Dispatch(kSetSampleRate, 0, 0, nullptr, c.setRate);
      }
    }
    if (c.finalOp == kOpen) {
      plugin.Dispatch(kOpen);
    } else if (c.finalOp == kMainsChanged) {
      plugin.Resume();
    }
    EXPECT_EQ(plugin.InitialDelay(), c.delay);
    if (c.finalOp == kMainsChanged) {
      plugin.Suspend();
    }
  }
}

TEST_F(VstEffectTest, EngineRunsAtTheRateOfResume) {
  TScriptedHost host;
  host.sampleRate = 8000;  // 1000 cells, latency 999
  TPlugin plugin(host);
  // This rate would give 2000 cells, but the host's answer of 8000 at resume overrides it, so the
  // reported and the measured delay are both 999.
  plugin.Dispatch(kSetSampleRate, 0, 0, nullptr, 16000.0f);
  plugin.Resume();
  EXPECT_EQ(plugin.InitialDelay(), 999);
  EXPECT_EQ(MeasuredLatency(plugin, 3000), 999);

  // A rate change while running is reported at once; the engine keeps its delay line.
  plugin.Dispatch(kSetSampleRate, 0, 0, nullptr, 16000.0f);
  // Reported and measured delay differ from here on: 16000 / 8 - 1 = 1999 against the 999 of the
  // line sized at resume. They agree again after the next resume.
  EXPECT_EQ(plugin.InitialDelay(), 1999);
  EXPECT_EQ(MeasuredLatency(plugin, 3000), 999);
  plugin.Suspend();

  // A host that gives no rate leaves the set rate in force for the engine as well.
  host.sampleRate = 0;
  plugin.Resume();
  EXPECT_EQ(plugin.InitialDelay(), 1999);
  EXPECT_EQ(MeasuredLatency(plugin, 5000), 1999);
  plugin.Suspend();
}

TEST_F(VstEffectTest, OneChannelWhenSecondInputIsNotConnected) {
  TScriptedHost host;
  host.sampleRate = 8000;
  // An answer of 1 to the pin query means not connected, and 0 means connected.
  host.pinAnswer = 1;
  TPlugin plugin(host);
  plugin.Resume();
  const Channels input = TestSignal(2, 3000);
  // 3000 samples reach well past the delay of 999, so the first output carries signal. Both
  // outputs start filled with 0.125, which the second must still hold at the end.
  const Channels output = RenderPlugin(plugin, input, 256, 2, 0.125f);
  EXPECT_NE(FirstNonZero(output[0]), -1);
  for (float sample : output[1]) {
    ASSERT_EQ(sample, 0.125f) << "second output written";
  }
  EXPECT_EQ(plugin.Int(kOffNumInputs), 2) << "the record keeps announcing two inputs";
  plugin.Suspend();

  // Decided afresh at every resume.
  host.pinAnswer = 0;
  plugin.Resume();
  const Channels stereo = RenderPlugin(plugin, input, 256, 2, 0.125f);
  EXPECT_NE(FirstNonZero(stereo[1]), -1);
  // The marker 0.125 is itself non-zero, so finding a non-zero sample does not prove a write.
  // Sample 0 lies within the delay and must have been overwritten.
  EXPECT_NE(stereo[1][0], 0.125f);
  plugin.Suspend();
}

TEST_F(VstEffectTest, HostAnsweringNothingGetsTwoChannelsAtTheSetRate) {
  TScriptedHost host;
  host.AnswerNothing();
  TPlugin plugin(host);
  plugin.Resume();
  EXPECT_EQ(plugin.InitialDelay(), 5511);
  const Channels output = RenderPlugin(plugin, TestSignal(2, 6000), 1024, 2, 0.125f);
  // The exact index also proves that the 5511 samples before it were overwritten with zeros: with
  // the marker left in place the search would stop at 0.
  EXPECT_EQ(FirstNonZero(output[0]), 5511);
  EXPECT_EQ(FirstNonZero(output[1]), 5511);
  plugin.Suspend();
}

// Positive zero for a comparison by bytes, since == treats -0.0 and 0.0 as equal.
constexpr float kZero = 0.0f;

// processReplacing outside resume and suspend must read nothing (the input array is
// null) and write nothing (the outputs keep their marker).
void ExpectNothingProcessed(TPlugin& plugin) {
  std::vector<float> left(64, 0.375f);
  std::vector<float> right(64, 0.375f);
  float* outputs[2] = {left.data(), right.data()};
  plugin.ProcessReplacing(nullptr, outputs, 64);
  for (size_t i = 0; i < left.size(); ++i) {
    ASSERT_EQ(left[i], 0.375f);
    ASSERT_EQ(right[i], 0.375f);
  }
}

TEST_F(VstEffectTest, NoProcessingOutsideResumeAndSuspend) {
  TScriptedHost host;
  TPlugin plugin(host);
  {
    SCOPED_TRACE("before the first resume");
    ExpectNothingProcessed(plugin);
  }
  {
    SCOPED_TRACE("suspend before any resume");
    // Two suspends with nothing running: neither may rely on an earlier resume.
    plugin.Suspend();
    plugin.Suspend();
    ExpectNothingProcessed(plugin);
  }
  plugin.Dispatch(kOpen);
  // A normal run, so that the next check meets an engine that was started and stopped, not one
  // that was never started.
  plugin.Resume();
  plugin.Suspend();
  {
    SCOPED_TRACE("after suspend");
    ExpectNothingProcessed(plugin);
  }
  {
    SCOPED_TRACE("suspend after a resume at a rate the engine cannot start with");
    // The host has to give no rate here, or its answer would replace the 4.0f sent next. 4 / 8
    // leaves 0 cells, so the resume starts no engine, and the suspend must still lead back to the
    // state in which nothing is written.
    host.sampleRate = 0;
    plugin.Dispatch(kSetSampleRate, 0, 0, nullptr, 4.0f);
    plugin.Resume();
    plugin.Suspend();
    ExpectNothingProcessed(plugin);
  }
}

// Resumed at a rate below 8, where no engine can start: processReplacing writes silence
// into the outputs it would write (reading no input), so the host does not play what its
// buffers held; with the second input unconnected only the first output is written.
TEST_F(VstEffectTest, SilenceWhenResumedAtARateTooLowToStart) {
  // The rows all come to 0 cells: 7.9 is cut to 7, and 7 / 8 is 0 in whole numbers. The first two
  // need a host rate of 0 so that the set rate stays in force.
  const struct {
    const char* what;
    intptr_t hostRate;
    float setRate;  // sent through effSetSampleRate when positive
    intptr_t pinAnswer;
    // False when the second output must keep its 0.375 marker.
    bool secondWritten;
  } cases[] = {
      {"rate 4, stereo", 0, 4.0f, 0, true},
      {"rate 7.9, second input unconnected", 0, 7.9f, 1, false},
      {"host rate 7, stereo", 7, 0.0f, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TScriptedHost host;
    host.sampleRate = c.hostRate;
    host.pinAnswer = c.pinAnswer;
    TPlugin plugin(host);
    if (c.setRate > 0.0f) {
      plugin.Dispatch(kSetSampleRate, 0, 0, nullptr, c.setRate);
    }
    plugin.Resume();
    // With 0 cells N - 1 would be -1; the record must show 0 instead.
    EXPECT_EQ(plugin.InitialDelay(), 0);
    // The second block, with fresh markers, shows that silence is written again and not just once
    // after the resume.
    for (int32_t block = 0; block < 2; ++block) {
      std::vector<float> left(64, 0.375f);
      std::vector<float> right(64, 0.375f);
      float* outputs[2] = {left.data(), right.data()};
      plugin.ProcessReplacing(nullptr, outputs, 64);
      for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(std::memcmp(&left[i], &kZero, sizeof(float)), 0) << "first output, " << i;
        ASSERT_EQ(right[i], c.secondWritten ? 0.0f : 0.375f) << "second output, " << i;
        // 0.0 equals -0.0, so the sign needs its own check. The 0.375 marker passes it too, so
        // rows with and without a second output share it.
        ASSERT_FALSE(std::signbit(right[i]));
      }
    }
    plugin.Suspend();
    // Suspend ends the silence as well: from here on the outputs stay as the caller left them.
    ExpectNothingProcessed(plugin);
  }
}

// A NaN from the host's setParameter stores nothing: the parameter, its program and the
// engine keep their values, so the audio goes on as if the call had not been made.
TEST_F(VstEffectTest, NaNParameterValueChangesNothing) {
  TScriptedHost host;
  host.sampleRate = 8000;
  TPlugin plugin(host);
  // The twin gets the same settings and audio but no NaN, so its output is the reference for the
  // plugin's.
  TPlugin twin(host);
  // 0.3f selects position 3 and reads back as exactly 0.3f, which the equality checks below rely
  // on.
  const float values[3] = {0.5f, 0.5f, 0.3f};  // +6 dB, -9 dB, step -2
  for (TPlugin* effect : {&plugin, &twin}) {
    for (int32_t index = 0; index < 3; ++index) {
      effect->SetParameter(index, values[index]);
    }
    effect->Resume();
  }
  const Channels input = TestSignal(2, 6000);
  // Both channels carry the same samples: here 0 to 2999 of input 0, in the second half 3000 to
  // 5999 of input 1.
  const Channels first(2, std::vector<float>(input[0].begin(), input[0].begin() + 3000));
  const Channels second(2, std::vector<float>(input[1].begin() + 3000, input[1].end()));
  // Without agreement at this point, a later difference could not be put down to the NaN.
  // Rendering the same blocks also brings both engines to the same state for the second half.
  EXPECT_TRUE(SameBits(RenderPlugin(plugin, first, 500)[0], RenderPlugin(twin, first, 500)[0]));

  const float nans[2] = {std::numeric_limits<float>::quiet_NaN(),
                         -std::numeric_limits<float>::quiet_NaN()};
  for (int32_t index = 0; index < 3; ++index) {
    // Taken before the NaN calls. The text is compared as well as the value because the two are
    // derived differently: the read-back is clamped to 0 to 1, the display of a gain is not.
    const std::string display = plugin.Text(kGetParamDisplay, index).text;
    for (const float nan : nans) {
      plugin.SetParameter(index, nan);
    }
    EXPECT_EQ(plugin.GetParameter(index), values[index]) << "parameter " << index;
    EXPECT_EQ(plugin.Text(kGetParamDisplay, index).text, display) << "parameter " << index;
  }
  const Channels after = RenderPlugin(plugin, second, 500);
  const Channels expected = RenderPlugin(twin, second, 500);
  for (size_t ch = 0; ch < 2; ++ch) {
    EXPECT_TRUE(SameBits(after[ch], expected[ch])) << "channel " << ch;
    // Agreement with the twin alone would not exclude a NaN that both produce.
    for (const float y : after[ch]) {
      ASSERT_FALSE(std::isnan(y));
    }
  }
  // The program kept them too.
  plugin.Dispatch(kSetProgram, 0, 5);
  // Leaving program 0 and coming back would bring out a stored value that differs from the one
  // read before.
  plugin.Dispatch(kSetProgram, 0, 0);
  for (int32_t index = 0; index < 3; ++index) {
    EXPECT_EQ(plugin.GetParameter(index), values[index]) << "parameter " << index;
  }
  plugin.Suspend();
  twin.Suspend();
}

TEST_F(VstEffectTest, AccumulatingProcessLeavesOutputsAlone) {
  TScriptedHost host;
  TPlugin plugin(host);
  // Resumed first, so that unchanged outputs are due to this entry point and not to a stopped
  // effect.
  plugin.Resume();
  Channels input = TestSignal(2, 256);
  // Non-zero levels reveal both an addition of the input and a clearing to zero.
  std::vector<float> left(256, 0.25f);
  std::vector<float> right(256, -0.25f);
  float* inputs[2] = {input[0].data(), input[1].data()};
  float* outputs[2] = {left.data(), right.data()};
  plugin.ProcessAccumulating(inputs, outputs, 256);
  for (size_t i = 0; i < left.size(); ++i) {
    ASSERT_EQ(left[i], 0.25f);
    ASSERT_EQ(right[i], -0.25f);
  }
  plugin.Suspend();
}

TEST_F(VstEffectTest, SecondResumeRestartsCleanly) {
  TScriptedHost host;
  host.sampleRate = 8000;
  const Channels input = TestSignal(2, 4000);
  Channels fresh;
  {
    // The reference comes from an effect that is resumed exactly once and gone before the second
    // one is built.
    TPlugin plugin(host);
    plugin.Resume();
    fresh = RenderPlugin(plugin, input, 300);
    plugin.Suspend();
  }
  TPlugin plugin(host);
  plugin.Resume();
  // The result is dropped: this pass just leaves signal in the delay line and in the engine's
  // running state.
  RenderPlugin(plugin, input, 300);
  // Resumes a running effect without a suspend in between. Had old cells survived, the first 999
  // output samples would differ from those of the fresh effect.
  plugin.Resume();
  const Channels again = RenderPlugin(plugin, input, 300);
  EXPECT_TRUE(SameBits(again[0], fresh[0]));
  EXPECT_TRUE(SameBits(again[1], fresh[1]));
  plugin.Suspend();
}

TEST_F(VstEffectTest, AsksTheHostExactlyThreeThings) {
  TScriptedHost host;
  {
    // The scope spans a session from construction to close, so the log checked below includes
    // whatever suspend and close ask for.
    TPlugin plugin(host);
    plugin.Dispatch(kOpen);
    plugin.Dispatch(kSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin.Dispatch(kSetBlockSize, 0, 256);
    plugin.Resume();
    RenderPlugin(plugin, TestSignal(2, 2048), 256);
    plugin.SetParameter(0, 0.7f);
    plugin.Dispatch(kSetProgram, 0, 3);
    plugin.Text(kGetParamDisplay, 1);
    plugin.Text(kGetEffectName);
    plugin.Suspend();
    plugin.Resume();
    plugin.Suspend();
    EXPECT_EQ(plugin.Close(), 1);
  }
  // The set drops repeats, so comparing it with the expected kinds fails on an extra kind as well
  // as on a missing one; how often each was asked is counted separately.
  std::set<int32_t> kinds;
  for (const THostRequest& r : host.requests) {
    kinds.insert(r.opcode);
    if (r.opcode == kMasterPinConnected) {
      EXPECT_EQ(r.index, 1) << "the second input";
      EXPECT_EQ(r.value, 0) << "an input pin";
    }
  }
  EXPECT_EQ(kinds, (std::set<int32_t>{kMasterVersion, kMasterPinConnected, kMasterGetSampleRate}));
  EXPECT_EQ(host.Count(kMasterVersion), 1);
  EXPECT_EQ(host.Count(kMasterGetSampleRate), 3) << "open and two resumes";
  EXPECT_EQ(host.Count(kMasterPinConnected), 2) << "two resumes";
}

struct TDefaultAnswer {
  const char* what;
  int32_t opcode;
  int32_t index;
  intptr_t value;
  intptr_t answer;
};

// An undefined opcode such as 250 gets the same 0 as a known request that is not supported. The
// automation query answers 1 without regard to the index: 9 is accepted although there are three
// parameters. effGetProgram gives 0 because a new effect starts in program 0, not as a fixed
// answer.
const TDefaultAnswer kDefaultAnswers[] = {
    {"effEditGetRect", kEditGetRect, 0, 0, 0},
    {"effEditOpen", kEditOpen, 0, 0, 0},
    {"effEditClose", kEditClose, 0, 0, 0},
    {"effEditIdle", kEditIdle, 0, 0, 0},
    {"effGetChunk", kGetChunk, 0, 0, 0},
    {"effGetChunk of a program", kGetChunk, 1, 0, 0},
    {"effSetChunk", kSetChunk, 0, 16, 0},
    {"effProcessEvents", kProcessEvents, 0, 0, 0},
    {"effGetPlugCategory", kGetPlugCategory, 0, 0, 0},
    {"effGetVendorString", kGetVendorString, 0, 0, 0},
    {"effGetProductString", kGetProductString, 0, 0, 0},
    {"effGetVendorVersion", kGetVendorVersion, 0, 0, 0},
    {"effGetTailSize", kGetTailSize, 0, 0, 0},
    {"effSetBypass on", kSetBypass, 0, 1, 0},
    {"effSetBypass off", kSetBypass, 0, 0, 0},
    {"effGetVu", kGetVu, 0, 0, 0},
    {"effKeysRequired", kKeysRequired, 0, 0, 1},
    {"effGetVstVersion", kGetVstVersion, 0, 0, 2300},
    {"effCanBeAutomated 0", kCanBeAutomated, 0, 0, 1},
    {"effCanBeAutomated 2", kCanBeAutomated, 2, 0, 1},
    {"effCanBeAutomated 9", kCanBeAutomated, 9, 0, 1},
    {"effGetNumProgramCategories", kGetNumProgramCategories, 0, 0, 1},
    {"effString2Parameter", kString2Parameter, 0, 0, 0},
    {"effGetProgramNameIndexed", kGetProgramNameIndexed, 0, 0, 0},
    {"effCopyProgram", kCopyProgram, 1, 0, 0},
    {"effGetParameterProperties", kGetParameterProperties, 0, 0, 0},
    {"effGetProgram", kGetProgram, 0, 0, 0},
    {"an opcode nobody defined", 250, 0, 0, 0},
};

TEST_F(VstEffectTest, DefaultAnswersWriteNothing) {
  TScriptedHost host;
  TPlugin plugin(host);
  // One effect serves all rows, so a request that changed its state could upset a later row:
  // effGetProgram still expects 0 after effCopyProgram.
  for (const TDefaultAnswer& c : kDefaultAnswers) {
    SCOPED_TRACE(c.what);
    char buffer[kTextBufferSize];
    // Each row passes this buffer as its pointer, including requests that could return a name or a
    // structure through it, so one written byte fails the row.
    std::memset(buffer, kMarker, sizeof(buffer));
    EXPECT_EQ(plugin.Dispatch(c.opcode, c.index, c.value, buffer), c.answer);
    for (char byte : buffer) {
      ASSERT_EQ(byte, kMarker) << "buffer written";
    }
  }
  for (const char* capability : {"receiveVstEvents", "receiveVstMidiEvent", "bypass", "offline",
                                 "noRealTime", "plugAsChannelInsert", ""}) {
    std::string text = capability;
    EXPECT_EQ(plugin.Dispatch(kCanDo, 0, 0, text.data()), 0) << capability;
  }
  EXPECT_EQ(host.requests.size(), 1u) << "no host query besides the version";
}

TEST_F(VstEffectTest, EffectNameIsTwelveBytes) {
  TScriptedHost host;
  TPlugin plugin(host);
  intptr_t answer = 0;
  // Eleven letters and the terminator make the 12 bytes.
  const TWrittenText name = plugin.Text(kGetEffectName, 0, &answer);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(name.text, "Harrowgleam");
  EXPECT_EQ(name.bytes, 12);
}

TEST_F(VstEffectTest, NullTextPointersAreRefused) {
  TScriptedHost host;
  TPlugin plugin(host);
  // The null check comes before the request's normal answer: kGetEffectName answers 1 when given a
  // buffer, but 0 here.
  for (int32_t opcode : {kSetProgramName, kGetProgramName, kGetParamLabel, kGetParamDisplay,
                         kGetParamName, kGetEffectName, kCanDo}) {
    EXPECT_EQ(plugin.Dispatch(opcode, 0, 0, nullptr), 0) << "opcode " << opcode;
  }
}

TEST_F(VstEffectTest, CloseAnswersOneInEveryState) {
  TScriptedHost host;
  {
    // Each state has its own scope, so one effect is destroyed before the next is built on the
    // same host.
    TPlugin created(host);
    EXPECT_EQ(created.Close(), 1);
  }
  {
    TPlugin opened(host);
    opened.Dispatch(kOpen);
    EXPECT_EQ(opened.Close(), 1);
  }
  {
    TPlugin suspended(host);
    suspended.Resume();
    suspended.Suspend();
    EXPECT_EQ(suspended.Close(), 1);
  }
  {
    // A host that forgets to suspend: the object still goes, and with it the engine's
    // channel memory (the leak checker of the sanitizer build watches this).
    TPlugin running(host);
    running.Resume();
    EXPECT_EQ(running.Close(), 1);
  }
}

}  // namespace
