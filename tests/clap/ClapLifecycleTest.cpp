// SPDX-License-Identifier: MIT
// The instance's lifecycle as the interface sets it out: activation and latency, the
// processing states, the audio ports, and the requests it refuses in the wrong state,
// on the wrong thread or with arguments out of range.
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "ClapTestSupport.h"

using namespace claphost;

namespace {

// Takes a plug-in instance through create, init, activate, start, run, stop and deactivate, and
// checks after each step both what is accepted and what is refused. The instance comes from Make
// or Running and talks to a THost whose thread answers a test can change midway. Refusals are
// proved by their effect as well as by their result: output buffers start out filled with a
// marker, and a later call shows that the state did not move. The order of the calls within a test
// is therefore part of what it checks.
class ClapLifecycleTest : public ClapTest {};

// Holds stereo buffers together with the channel pointer arrays that Run takes. The vectors are
// declared before in and out because members are initialised in declaration order and the arrays
// take their data pointers. A copy would still point into the source's buffers, so a block is used
// where it was made.
struct TBlock {
  std::vector<float> left, right, outLeft, outRight;
  const float* in[2];
  float* out[2];
  explicit TBlock(uint32_t frames, float value = 0.5f)
      : left(frames, value),
        right(frames, -value),
        outLeft(frames, kSampleMarker),
        outRight(frames, kSampleMarker),
        in{left.data(), right.data()},
        out{outLeft.data(), outRight.data()} {}
  bool Untouched() const {
    for (size_t i = 0; i < outLeft.size(); ++i) {
      // A single written sample in either channel is enough to fail, and silence counts as written
      // because it replaces the marker.
      if (outLeft[i] != kSampleMarker || outRight[i] != kSampleMarker) {
        return false;
      }
    }
    return true;
  }
};

TEST_F(ClapLifecycleTest, LatencyIsSetAtActivateAndAnnouncedInsideIt) {
  THost host;
  auto plugin = Make(host);
  EXPECT_EQ(plugin->Latency(), 0u) << "before the first activate";
  // The expected latencies equal an eighth of the rate, rounded down, less one: 44100 / 8 = 5512.5
  // gives 5511, and 48000 / 8 = 6000 gives 5999. The change count rises when the latency differs
  // from that of the activation before. The repeated 48000 therefore stays at 2, while 44100.5
  // counts although 5511 was seen earlier.
  const struct {
    double rate;
    uint32_t latency;
    int32_t changes;  // latency.changed calls so far
  } steps[] = {{44100.0, 5511, 1},
               {48000.0, 5999, 2},
               {48000.0, 5999, 2},
               {44100.5, 5511, 3},
               {96000.0, 11999, 4}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.rate);
    ASSERT_TRUE(plugin->Activate(step.rate, 1, 4096));
    EXPECT_EQ(host.latencyChanged.load(), step.changes);
    EXPECT_EQ(plugin->Latency(), step.latency);
    EXPECT_EQ(plugin->Tail(), step.latency);
    ASSERT_TRUE(plugin->StartProcessing());
    TBlock block(100);
    EXPECT_EQ(plugin->Run(block.in, block.out, 2, 100), kContinue);
    EXPECT_EQ(plugin->LastOutputMask(), 0u) << "the output's constant mask is written";
    plugin->StopProcessing();
    plugin->Deactivate();
    EXPECT_EQ(plugin->Tail(), 0u);
  }
  // TInstance::Activate raises the host's activating flag around the call, so an announcement from
  // any other call in the loop, Deactivate for instance, would be counted here.
  EXPECT_EQ(host.latencyChangedWhileNotActivating.load(), 0);
}

TEST_F(ClapLifecycleTest, RequestsInTheWrongStateAreRefused) {
  THost host;
  // Built directly, so that Init has not run. The extension tables are still null at this point,
  // which leaves just the functions of the plug-in record to call.
  TInstance created(factory_, host, kStereoId);
  ASSERT_TRUE(created.Valid());
  // Before init: nothing works, nothing breaks.
  EXPECT_FALSE(created.Activate(48000.0, 1, 512));
  EXPECT_FALSE(created.StartProcessing());
  created.Deactivate();
  created.Reset();
  created.StopProcessing();
  created.OnMainThread();
  TBlock block(64);
  EXPECT_EQ(created.Run(block.in, block.out, 2, 64), kError);
  EXPECT_TRUE(block.Untouched());

  auto plugin = Make(host);
  EXPECT_EQ(plugin->Run(block.in, block.out, 2, 64), kError) << "inactive";
  EXPECT_FALSE(plugin->StartProcessing()) << "inactive";
  plugin->StopProcessing();
  plugin->Reset();
  plugin->Deactivate();
  ASSERT_TRUE(plugin->Activate(48000.0, 1, 512));
  EXPECT_FALSE(plugin->Activate(44100.0, 1, 512)) << "already active";
  // The refused second activate must not leak its rate: 44100 would have given 5511.
  EXPECT_EQ(plugin->Latency(), 5999u);
  EXPECT_EQ(plugin->Run(block.in, block.out, 2, 64), kError) << "active, not processing";
  EXPECT_TRUE(block.Untouched());
  plugin->StopProcessing();
  // Succeeds only if the stop just before, made while nothing was processing, left the instance
  // active.
  ASSERT_TRUE(plugin->StartProcessing());
  EXPECT_FALSE(plugin->StartProcessing()) << "already processing";
  EXPECT_EQ(plugin->Run(block.in, block.out, 2, 64), kContinue);
  EXPECT_FALSE(block.Untouched());
  // Deactivate while processing ends processing too.
  plugin->Deactivate();
  // A new block is needed, since the run above overwrote the markers of the first.
  TBlock after(64);
  EXPECT_EQ(plugin->Run(after.in, after.out, 2, 64), kError);
  EXPECT_TRUE(after.Untouched());
  ASSERT_TRUE(plugin->Activate(44100.0, 1, 512));
  EXPECT_EQ(plugin->Latency(), 5511u);
  ASSERT_TRUE(plugin->StartProcessing());
  EXPECT_EQ(plugin->Run(after.in, after.out, 2, 64), kContinue);
  // Destroyed while processing: stops and frees everything.
}

TEST_F(ClapLifecycleTest, ActivateRefusesArgumentsOutOfRange) {
  THost host;
  auto plugin = Make(host);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each row breaks one argument: a rate that is zero, below 8, negative, not finite or too high,
  // then a maximum of zero, a minimum above the maximum, and a maximum one past the largest signed
  // 32-bit value.
  const struct {
    double rate;
    uint32_t minFrames, maxFrames;
  } refused[] = {{0.0, 1, 512},   {7.99, 1, 512},      {-44100.0, 1, 512},
                 {nan, 1, 512},   {inf, 1, 512},       {3.0e9, 1, 512},
                 {48000.0, 1, 0}, {48000.0, 600, 512}, {48000.0, 1, 0x80000000u}};
  for (const auto& r : refused) {
    SCOPED_TRACE(testing::Message() << r.rate << " " << r.minFrames << ".." << r.maxFrames);
    EXPECT_FALSE(plugin->Activate(r.rate, r.minFrames, r.maxFrames));
    // Start needs an active instance, so its refusal shows that the failed activate left nothing
    // half done.
    EXPECT_FALSE(plugin->StartProcessing()) << "stayed inactive";
  }
  // 8 / 8 - 1 = 0 frames of latency, whereas 7.99 was refused above.
  EXPECT_TRUE(plugin->Activate(8.0, 1, 1)) << "the lowest rate";
  EXPECT_EQ(plugin->Latency(), 0u);
  plugin->Deactivate();
  EXPECT_TRUE(plugin->Activate(48000.0, 0, 0x7fffffffu));
}

TEST_F(ClapLifecycleTest, ProcessRefusesRecordsItCannotServe) {
  THost host;
  auto plugin = Running(host, 48000.0, kStereoId, 256);
  // Longer than the 256 frames agreed at activation, so the call with 257 frames still has real
  // memory behind it.
  TBlock block(300);
  TProcessCall call;
  EXPECT_EQ(plugin->Process(nullptr), kError);
  EXPECT_EQ(plugin->Run(block.in, block.out, 2, 257), kError) << "more than max frames";
  EXPECT_EQ(plugin->Run(block.in, block.out, 1, 64), kError) << "one channel for stereo";
  // The left channel is valid, so the plug-in must look at both pointers before it writes; a
  // sample written to the left one first would fail the Untouched check below.
  float* nullChannel[2] = {block.outLeft.data(), nullptr};
  EXPECT_EQ(plugin->Run(block.in, nullChannel, 2, 64), kError);
  // Prepare refills the records on each call, so a case differs from a good call in just the one
  // field overwritten here. An offset below 1000 lies in the process record; from 1000 on it lies
  // in the output buffer record, so 1000 + kBufData32 is that record's byte 0.
  const auto mutate = [&](size_t where, const void* value, size_t size) {
    void* record = const_cast<void*>(call.Prepare(block.in, block.out, 2, 64, nullptr, 0));
    unsigned char* target = where < 1000
                                ? static_cast<unsigned char*>(record) + where
                                : static_cast<unsigned char*>(call.output.data()) + (where - 1000);
    std::memcpy(target, value, size);
    return plugin->Process(record);
  };
  const uint32_t zero = 0;
  const void* null = nullptr;
  EXPECT_EQ(mutate(off::kProcInputsCount, &zero, 4), kError);
  EXPECT_EQ(mutate(off::kProcOutputsCount, &zero, 4), kError);
  EXPECT_EQ(mutate(off::kProcInputs, &null, 8), kError);
  EXPECT_EQ(mutate(off::kProcOutputs, &null, 8), kError);
  EXPECT_EQ(mutate(1000 + off::kBufData32, &null, 8), kError) << "64-bit only";
  EXPECT_TRUE(block.Untouched());
  // No frames: nothing to do, no buffers needed.
  void* record = const_cast<void*>(call.Prepare(block.in, block.out, 2, 0, nullptr, 0));
  std::memcpy(static_cast<unsigned char*>(record) + off::kProcOutputs, &null, 8);
  EXPECT_EQ(plugin->Process(record), kContinue);
  // The full 256 frames still run, so none of the refusals ended processing.
  EXPECT_EQ(plugin->Run(block.in, block.out, 2, 256), kContinue);
}

TEST_F(ClapLifecycleTest, WrongThreadRequestsAreRefused) {
  THost host;
  auto plugin = Make(host);
  // From here the host denies that any thread is the main one, although the calls still come from
  // the thread that made it.
  host.mainThread = Answer::kNo;
  EXPECT_FALSE(plugin->Activate(48000.0, 1, 512));
  EXPECT_EQ(plugin->PortCount(true), 0u);
  EXPECT_EQ(plugin->ParamCount(), 0u);
  double value = 0.0;
  EXPECT_FALSE(plugin->Value(0, &value));
  EXPECT_TRUE(plugin->SavedState().empty());
  host.mainThread = Answer::kByThread;
  // Another thread than the main thread.
  bool activatedElsewhere = true;
  // The answer is now by thread, so this new thread is told no. The flag starts as true, and the
  // join makes it readable afterwards.
  std::thread([&] { activatedElsewhere = plugin->Activate(48000.0, 1, 512); }).join();
  EXPECT_FALSE(activatedElsewhere);
  ASSERT_TRUE(plugin->Activate(48000.0, 1, 512));

  host.audioThread = Answer::kNo;
  EXPECT_FALSE(plugin->StartProcessing());
  // A plain yes holds for any thread, which lets this one thread play both the main and the audio
  // role.
  host.audioThread = Answer::kYes;
  ASSERT_TRUE(plugin->StartProcessing());
  host.audioThread = Answer::kNo;
  TBlock block(64);
  EXPECT_EQ(plugin->Run(block.in, block.out, 2, 64), kError);
  EXPECT_TRUE(block.Untouched());
  plugin->StopProcessing();  // refused: still processing
  host.audioThread = Answer::kYes;
  // No new start was made, so success here proves that the stop was ignored.
  EXPECT_EQ(plugin->Run(block.in, block.out, 2, 64), kContinue);
  host.mainThread = Answer::kNo;
  plugin->Deactivate();  // refused: still processing
  host.mainThread = Answer::kByThread;
  EXPECT_EQ(plugin->Run(block.in, block.out, 2, 64), kContinue);
}

TEST_F(ClapLifecycleTest, AudioPortsAreOneMainInPlacePair) {
  for (const auto& [id, channels, type] :
       {std::tuple{kStereoId, 2u, "stereo"}, std::tuple{kMonoId, 1u, "mono"}}) {
    SCOPED_TRACE(id);
    THost host;
    auto plugin = Make(host, id);
    for (bool isInput : {true, false}) {
      ASSERT_EQ(plugin->PortCount(isInput), 1u);
      TPortInfo port{};
      ASSERT_TRUE(plugin->Port(0, isInput, &port));
      EXPECT_TRUE(port.nameTerminated);
      EXPECT_EQ(port.name, isInput ? "Input" : "Output");
      EXPECT_EQ(port.id, 0u);
      EXPECT_EQ(port.flags, kPortIsMain);
      EXPECT_EQ(port.channelCount, channels);
      EXPECT_EQ(port.portType, type);
      EXPECT_EQ(port.inPlacePair, 0u);
      EXPECT_FALSE(plugin->Port(1, isInput, &port));
    }
    // Fetched from the table by hand, because TInstance::Port supplies its own record and can't
    // pass null.
    const auto get = Get<PortsGetFn>(plugin->Extension("clap.audio-ports"), off::kPortsGet);
    EXPECT_FALSE(get(plugin->Plugin(), 0, true, nullptr));
    EXPECT_EQ(plugin->Extension("clap.gui"), nullptr);
    EXPECT_EQ(plugin->Extension(""), nullptr);
    EXPECT_EQ(plugin->Extension(nullptr), nullptr);
  }
}

// Reset empties the delay lines and the gain state, so what follows is what a new
// instance at the same settings gives.
TEST_F(ClapLifecycleTest, ResetGivesWhatAFreshStartGives) {
  const Channels input = TestSignal(2, 20000, 5u);
  const auto render = [&](TInstance& plugin, int32_t from) {
    Channels out(2, std::vector<float>(input[0].size(), 0.0f));
    for (int32_t start = from; start < 20000; start += 1000) {
      const float* in[2] = {input[0].data() + start, input[1].data() + start};
      float* o[2] = {out[0].data() + start, out[1].data() + start};
      EXPECT_EQ(plugin.Run(in, o, 2, 1000), kContinue);
    }
    return out;
  };
  THost host;
  TEventList settings;
  settings.AddParam(0, 0, 9.0);
  settings.AddParam(0, 1, -3.0);
  auto used = Running(host, 8000.0);
  used->Flush(&settings);
  // The output is dropped; this run is there to fill the instance with signal that Reset must
  // remove.
  render(*used, 0);
  used->Reset();
  // Reset has to keep the flushed gain and ceiling, since the fresh instance is given the same
  // settings and the outputs must match exactly, sample for sample.
  const Channels afterReset = render(*used, 0);
  auto fresh = Running(host, 8000.0);
  fresh->Flush(&settings);
  const Channels fromFresh = render(*fresh, 0);
  EXPECT_EQ(afterReset, fromFresh);
  used->StopProcessing();
  used->Reset();  // active, not processing: allowed too
  ASSERT_TRUE(used->StartProcessing());
  EXPECT_EQ(render(*used, 0), fromFresh);
}

}  // namespace
