// SPDX-License-Identifier: MIT
// The processor's side: buses and arrangements, the call order with its result codes,
// latency and tail per rate with the host told of a change, and process calls a host may
// make that carry no audio or bad buffers.
#include <algorithm>
#include <vector>

#include "Vst3TestSupport.h"

using namespace v3host;

namespace {

class Vst3Processor : public Vst3Test {};

TEST_F(Vst3Processor, OneMainBusEachWayStereoOrMonoAndNothingElse) {
  auto plugin = Make();
  ASSERT_TRUE(plugin->Valid());
  EXPECT_EQ(plugin->BusCount(kAudio, kInput), 1);
  EXPECT_EQ(plugin->BusCount(kAudio, kOutput), 1);
  EXPECT_EQ(plugin->BusCount(kEvent, kInput), 0);
  EXPECT_EQ(plugin->BusCount(kEvent, kOutput), 0);
  const struct {
    const char* what;
    uint64_t in, out;
    int32_t result;
    int32_t channels;  // afterwards
  } cases[] = {{"mono", kMono, kMono, kOk, 1},
               {"5.1 refused", k51, k51, kFalse, 1},
               {"stereo", kStereo, kStereo, kOk, 2},
               {"mono to stereo refused", kMono, kStereo, kFalse, 2},
               {"stereo to mono refused", kStereo, kMono, kFalse, 2},
               {"empty refused", 0, 0, kFalse, 2},
               {"mono again", kMono, kMono, kOk, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plugin->SetArrangements(c.in, c.out), c.result);
    for (int32_t dir : {kInput, kOutput}) {
      TBusInfo bus{};
      ASSERT_EQ(plugin->Bus(kAudio, dir, 0, &bus), kOk);
      EXPECT_FALSE(plugin->overrun);
      EXPECT_EQ(bus.mediaType, kAudio);
      EXPECT_EQ(bus.direction, dir);
      EXPECT_EQ(bus.channelCount, c.channels);
      EXPECT_EQ(bus.busType, 0) << "main";
      EXPECT_EQ(bus.flags & 1u, 1u) << "active by default";
      EXPECT_FALSE(bus.name.empty());
      uint64_t arrangement = 99;
      ASSERT_EQ(plugin->Arrangement(dir, 0, &arrangement), kOk);
      EXPECT_EQ(arrangement, c.channels == 1 ? kMono : kStereo);
    }
  }
  uint64_t two[2] = {kStereo, kStereo};
  EXPECT_EQ(plugin->SetArrangements(two, 2, two, 2), kFalse) << "one bus each way";
  TBusInfo bus{};
  uint64_t arrangement = 0;
  EXPECT_EQ(plugin->Bus(kAudio, kInput, 1, &bus), kInvalidArgument);
  EXPECT_EQ(plugin->Bus(kEvent, kInput, 0, &bus), kInvalidArgument);
  EXPECT_EQ(plugin->Arrangement(kOutput, 1, &arrangement), kInvalidArgument);
  EXPECT_EQ(plugin->ActivateBus(kAudio, kInput, 0, true), kOk);
  EXPECT_EQ(plugin->ActivateBus(kAudio, kOutput, 0, false), kOk);
  EXPECT_EQ(plugin->ActivateBus(kAudio, kInput, 1, true), kInvalidArgument);
  EXPECT_EQ(plugin->CanSampleSize(kSample32), kOk);
  EXPECT_EQ(plugin->CanSampleSize(kSample64), kFalse);
  EXPECT_EQ(plugin->ContextRequirements(), 0u);
  uint8_t cid[16];
  EXPECT_EQ(plugin->ControllerClassId(cid), kNotImplemented) << "its own controller";
  EXPECT_EQ(plugin->CreateView("editor"), nullptr);
}

// Calls outside the order are refused with the interface's codes, and the object goes on
// working: set up twice, active cycles, terminate and initialise again.
TEST_F(Vst3Processor, CallsOutOfOrderAreRefusedWithTheInterfacesCodes) {
  TPlugin plugin(factory_);
  ASSERT_TRUE(plugin.Valid());
  EXPECT_EQ(plugin.SetArrangements(kStereo, kStereo), kNotInitialized);
  EXPECT_EQ(plugin.Setup(48000.0, 512), kNotInitialized);
  EXPECT_EQ(plugin.SetActive(true), kNotInitialized);
  ASSERT_EQ(plugin.Initialize(&context_), kOk);
  EXPECT_EQ(plugin.SetActive(true), kNotInitialized) << "before setupProcessing";
  EXPECT_EQ(plugin.SetProcessing(true), kNotInitialized) << "not active";
  EXPECT_EQ(plugin.Setup(48000.0, 512, kSample64), kFalse);
  EXPECT_EQ(plugin.Setup(4.0, 512), kFalse) << "a rate the effect cannot run at";
  ASSERT_EQ(plugin.Setup(44100.0, 512), kOk);
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(plugin.SetActive(true), kOk);
    EXPECT_EQ(plugin.Setup(48000.0, 512), kFalse) << "while active";
    EXPECT_EQ(plugin.SetArrangements(kMono, kMono), kFalse) << "while active";
    EXPECT_EQ(plugin.SetProcessing(true), kOk);
    EXPECT_EQ(plugin.SetProcessing(false), kOk);
    EXPECT_EQ(plugin.SetActive(false), kOk);
  }
  EXPECT_EQ(plugin.Terminate(), kOk);
  EXPECT_EQ(plugin.SetActive(true), kNotInitialized);
  ASSERT_EQ(plugin.Initialize(&context_), kOk);
  ASSERT_EQ(plugin.Setup(48000.0, 512), kOk);
  ASSERT_EQ(plugin.SetActive(true), kOk);
  EXPECT_EQ(plugin.Latency(), 5999u);
  // Active without setProcessing(false) first: a host may.
  EXPECT_EQ(plugin.SetActive(false), kOk);
}

// N - 1 from setupProcessing on, the tail the same; a new rate that changes the latency
// the host last read is announced with restartComponent(kLatencyChanged) once active
// (not needed when the host read the new one after setupProcessing).
TEST_F(Vst3Processor, LatencyAndTailFollowTheRateAndTheHostIsToldOfAChange) {
  auto plugin = Make();
  ASSERT_TRUE(plugin->Valid());
  THandler handler;
  ASSERT_EQ(plugin->SetHandler(&handler), kOk);
  EXPECT_EQ(plugin->Latency(), 0u) << "before setupProcessing";
  EXPECT_EQ(plugin->Tail(), 0u);
  const struct {
    double rate;
    uint32_t latency;
    bool readAfterSetup;
    int32_t restarts;  // so far
  } cases[] = {{44100.0, 5511, false, 0}, {48000.0, 5999, false, 1},  {48000.0, 5999, false, 1},
               {96000.0, 11999, true, 1}, {96007.9, 11999, false, 1}, {1234567.8, 154319, false, 2},
               {8.0, 0, false, 3},        {44100.0, 5511, true, 3},   {48000.0, 5999, false, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    ASSERT_EQ(plugin->Setup(c.rate, 1024), kOk);
    if (c.readAfterSetup) {
      EXPECT_EQ(plugin->Latency(), c.latency) << "after setupProcessing";
    }
    EXPECT_EQ(plugin->Tail(), c.latency);
    ASSERT_EQ(plugin->SetActive(true), kOk);
    EXPECT_EQ(handler.restarts.load(), c.restarts);
    if (c.restarts > 0) {
      EXPECT_EQ(handler.lastFlags.load(), kLatencyChanged);
    }
    EXPECT_EQ(plugin->Latency(), c.latency);
    EXPECT_EQ(plugin->Tail(), c.latency);
    ASSERT_EQ(plugin->SetActive(false), kOk);
  }
  EXPECT_EQ(plugin->SetHandler(nullptr), kOk);
}

// A call with no samples only takes the parameter changes, with or without buses; bad
// process records are refused and nothing is written.
TEST_F(Vst3Processor, FlushesTakeTheChangesAndBadBuffersAreRefused) {
  auto plugin = Running(48000.0, 2, 256);
  ASSERT_TRUE(plugin->Valid());
  TChanges changes;
  TRecord<off::kDataSize> bare;  // no buses at all
  Put<int32_t>(bare.data(), off::kDataSampleSize, kSample32);
  changes.Add(kOutCeiling, 0, 0.5);
  Put<void*>(bare.data(), off::kDataInParams, &changes);
  EXPECT_EQ(plugin->Process(bare.data()), kOk);
  EXPECT_EQ(changes.PointsRead(), 1);
  std::vector<uint8_t> state = plugin->State();
  ASSERT_FALSE(state.empty());
  // The buses there with no channels and no pointers.
  changes.Clear();
  changes.Add(kInputGain, 0, 1.0);
  changes.Add(kInputGain, 0, 0.25);
  EXPECT_EQ(plugin->Process(plugin->call.Prepare(nullptr, nullptr, 0, 0, &changes)), kOk);
  EXPECT_EQ(changes.PointsRead(), 2);
  EXPECT_EQ(plugin->Process(plugin->call.Prepare(nullptr, nullptr, 0, 0, nullptr)), kOk);
  EXPECT_NE(plugin->State(), state) << "the values the flushes set are in the state";

  std::vector<float> left(64, 0.5f), right(64, 0.5f), outL(64, kSampleMarker),
      outR(64, kSampleMarker);
  const float* in[2] = {left.data(), right.data()};
  float* out[2] = {outL.data(), outR.data()};
  const float* inHole[2] = {left.data(), nullptr};
  float* outHole[2] = {outL.data(), nullptr};
  EXPECT_EQ(plugin->Process(nullptr), kInvalidArgument);
  EXPECT_EQ(plugin->Run(nullptr, out, 2, 64), kInvalidArgument);
  EXPECT_EQ(plugin->Run(in, nullptr, 2, 64), kInvalidArgument);
  EXPECT_EQ(plugin->Run(inHole, out, 2, 64), kInvalidArgument);
  EXPECT_EQ(plugin->Run(in, outHole, 2, 64), kInvalidArgument);
  EXPECT_EQ(plugin->Run(in, out, 1, 64), kInvalidArgument) << "one channel on a stereo bus";
  EXPECT_EQ(plugin->Run(in, out, 2, -5), kInvalidArgument);
  void* data = plugin->call.Prepare(in, out, 2, 64, nullptr);
  Put<int32_t>(data, off::kDataOutputs, 0);
  EXPECT_EQ(plugin->Process(data), kInvalidArgument) << "no output bus";
  data = plugin->call.Prepare(in, out, 2, 64, nullptr);
  Put<int32_t>(data, off::kDataSampleSize, kSample64);
  EXPECT_EQ(plugin->Process(data), kInvalidArgument) << "64-bit samples";
  for (float v : outL) {
    EXPECT_EQ(v, kSampleMarker);
  }
  EXPECT_EQ(plugin->Run(in, out, 2, 64), kOk);
  EXPECT_EQ(plugin->SetActive(false), kOk);
  EXPECT_EQ(plugin->Run(in, out, 2, 64), kNotInitialized) << "not active";
}

// A channel's silence flag is set exactly when every sample it got is 0: while the delay
// fills, and again once silence has come through; never on sound.
TEST_F(Vst3Processor, SilenceFlagsAreSetOnlyOnAllZeroOutput) {
  constexpr double kRate = 800.0;  // latency 99
  auto plugin = Running(kRate, 2, 64);
  ASSERT_TRUE(plugin->Valid());
  std::vector<float> left(50), right(50), outL(50), outR(50);
  const float* in[2] = {left.data(), right.data()};
  float* out[2] = {outL.data(), outR.data()};
  // Stereo blocks of 50: sound on one side, then silence, then sound on the other.
  const float blocks[][2] = {{0.3f, 0.0f}, {0.3f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f},
                             {0.0f, 0.0f}, {0.0f, 0.7f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
  int flagged[2] = {0, 0};
  int sounding[2] = {0, 0};
  int index = 0;
  for (const auto& b : blocks) {
    SCOPED_TRACE(index++);
    std::fill(left.begin(), left.end(), b[0]);
    std::fill(right.begin(), right.end(), b[1]);
    ASSERT_EQ(plugin->Run(in, out, 2, 50), kOk);
    const uint64_t flags = plugin->call.OutputSilence();
    EXPECT_EQ(flags >> 2, 0u) << "no flag past the channels";
    for (int c = 0; c < 2; ++c) {
      const std::vector<float>& o = c == 0 ? outL : outR;
      const bool silent = std::all_of(o.begin(), o.end(), [](float v) { return v == 0.0f; });
      EXPECT_EQ((flags >> c) & 1u, silent ? 1u : 0u) << "channel " << c;
      ++(silent ? flagged : sounding)[c];
    }
  }
  // Both kinds of block on both channels: the delay's fill, the sound, the silence after.
  for (int c = 0; c < 2; ++c) {
    EXPECT_GT(flagged[c], 0);
    EXPECT_GT(sounding[c], 0);
  }
}

}  // namespace
