// SPDX-License-Identifier: MIT
// The audio path allocates nothing, frees nothing and takes no lock: HG_Process, the
// effect's processReplacing and the CLAP plug-in's process (with parameter events inside
// its blocks, flush and reset) are run over many blocks of every size, with automation
// between the blocks from the same thread (HG_SetParameters, setParameter, program
// changes, which hosts also call on the audio thread), while every call of the
// allocation functions and of pthread_mutex_lock anywhere in the program is counted.
// Starts, stops, suspends and resumes lie outside the counted scope: they allocate.
// The LV2 plug-in's run() is counted the same way, with its controls moved between runs,
// and the VST 3 plug-in's process and setProcessing, with parameter points (the bypass
// among them) inside its blocks and flushes of no samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "ClapTestHost.h"
#include "Vst3TestHost.h"
#include "CountingAllocator.h"
#if defined(HG_LV2_LIBRARY_PATH)
#include <lv2/core/lv2.h>

#include "hg_dynload.h"
#endif
#include "TMusicSource.h"
#include "PluginHarness.h"

namespace {

using hgcheck::CountedCalls;
using hgcheck::TCallCounts;
using hgcheck::TCountingScope;
using hgtest::TLibrary;

constexpr int32_t kRate = 48000;
constexpr int32_t kMaxBlock = 4096;

using hgtest::TRng;

// Calls counted since `before`.
TCallCounts Since(const TCallCounts& before) {
  const TCallCounts now = CountedCalls();
  return {now.allocations - before.allocations, now.releases - before.releases,
          now.locks - before.locks};
}

// Adds the calls counted since `before` to `total`.
void AddSince(TCallCounts& total, const TCallCounts& before) {
  const TCallCounts now = Since(before);
  total.allocations += now.allocations;
  total.releases += now.releases;
  total.locks += now.locks;
}

// No allocation, release or lock among `counted`.
::testing::AssertionResult NoCalls(const TCallCounts& counted) {
  if (counted.allocations == 0 && counted.releases == 0 && counted.locks == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << counted.allocations << " allocations, " << counted.releases << " releases, "
         << counted.locks << " locks";
}

// A block size: mostly host-like, sometimes 0, 1 or odd lengths.
int32_t BlockSize(TRng& rng) {
  switch (rng.Below(6)) {
    case 0:
      return rng.Below(3);
    case 1:
      return 1 + rng.Below(kMaxBlock);
    default:
      return 64 << rng.Below(6);
  }
}

class RealtimeSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TLibrary::Get().Complete()) << "cannot load " << HG_LIBRARY_PATH;
  }
};

// The counting reaches into the loaded library (its start allocates, and is seen) and
// sees a lock.
TEST_F(RealtimeSafetyTest, CountingSeesAllocationsAndLocks) {
  const TLibrary& lib = TLibrary::Get();
  HG_Instance* instance = lib.Create();
  ASSERT_NE(instance, nullptr);
  const TCallCounts before = CountedCalls();
  {
    TCountingScope scope;
    ASSERT_EQ(lib.OnStart(instance, kRate, 2), 1);
    lib.OnStop(instance, 0, nullptr, 0, nullptr);
  }
  const TCallCounts counted = Since(before);
  EXPECT_GE(counted.allocations, 3) << "the channel array and two rings";
  EXPECT_GE(counted.releases, 3);
  lib.Release(instance);

  std::mutex mutex;
  const TCallCounts beforeLock = CountedCalls();
  {
    TCountingScope scope;
    const std::lock_guard<std::mutex> guard(mutex);
  }
  EXPECT_EQ(Since(beforeLock).locks, 1);
}

TEST_F(RealtimeSafetyTest, CProcessAllocatesAndLocksNothing) {
  const TLibrary& lib = TLibrary::Get();
  HG_Instance* instance = lib.Create();
  ASSERT_NE(instance, nullptr);
  hgtest::TMusicSource music(7u, kRate, hgtest::TMusicSource::kSwells | hgtest::TMusicSource::kNaN);
  std::vector<float> left(kMaxBlock), right(kMaxBlock), outLeft(kMaxBlock), outRight(kMaxBlock);
  const float* in[2] = {left.data(), right.data()};
  float* out[2] = {outLeft.data(), outRight.data()};
  float* inPlace[2] = {left.data(), right.data()};
  TRng rng(99u);

  TCallCounts counted;
  int64_t frames = 0;
  for (int32_t cycle = 0; cycle < 6; ++cycle) {
    ASSERT_EQ(lib.OnStart(instance, cycle % 2 == 0 ? kRate : 44100, 2), 1);
    for (int32_t block = 0; block < 600; ++block) {
      const int32_t n = BlockSize(rng);
      music.Fill(inPlace, 2, n);
      const float gain = 0.25f + 16.0f * rng.UnitFloat();
      const float ceiling = 0.125f + 0.875f * rng.UnitFloat();
      const int32_t step = rng.Below(13) - 6;
      const bool sameBuffers = rng.Below(4) == 0;
      const TCallCounts before = CountedCalls();
      {
        TCountingScope scope;
        if (block % 3 == 0) {
          lib.SetParameters(instance, gain, ceiling, step);
        }
        lib.Process(instance, in, sameBuffers ? inPlace : out, n);
      }
      AddSince(counted, before);
      frames += n;
    }
    // A stop with drain allocates its scratch buffers; it is not on the audio path.
    std::vector<float> tail(static_cast<size_t>(lib.GetSizeDelayLine(nullptr, kRate)));
    float* destinations[2] = {tail.data(), tail.data()};
    int32_t count = 0;
    lib.OnStop(instance, cycle % 2, destinations, 0, &count);
  }
  lib.Release(instance);
  EXPECT_GT(frames, 1000000);
  EXPECT_TRUE(NoCalls(counted));
}

TEST_F(RealtimeSafetyTest, ProcessReplacingAndAutomationAllocateAndLockNothing) {
  hgtest::TEffect effect;
  ASSERT_TRUE(effect.Valid());
  effect.Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  effect.Dispatch(effOpen);
  hgtest::TMusicSource music(11u, kRate,
                             hgtest::TMusicSource::kSwells | hgtest::TMusicSource::kNaN);
  std::vector<float> left(kMaxBlock), right(kMaxBlock), outLeft(kMaxBlock), outRight(kMaxBlock);
  float* in[2] = {left.data(), right.data()};
  float* out[2] = {outLeft.data(), outRight.data()};
  TRng rng(5u);

  TCallCounts counted;
  int64_t frames = 0;
  for (int32_t cycle = 0; cycle < 6; ++cycle) {
    effect.Resume();
    for (int32_t block = 0; block < 600; ++block) {
      const int32_t n = BlockSize(rng);
      music.Fill(in, 2, n);
      const int32_t what = rng.Below(8);
      const int32_t index = rng.Below(3);
      const float value = rng.UnitFloat();
      const int32_t program = rng.Below(16);
      const bool sameBuffers = rng.Below(4) == 0;
      const TCallCounts before = CountedCalls();
      {
        TCountingScope scope;
        if (what < 3) {
          effect.SetParameter(index, value);
          effect.GetParameter(index);
        } else if (what == 3) {
          effect.SetProgram(program);
        }
        effect.ProcessReplacing(in, sameBuffers ? in : out, n);
      }
      AddSince(counted, before);
      frames += n;
    }
    effect.Suspend();
  }
  EXPECT_GT(frames, 1000000);
  EXPECT_TRUE(NoCalls(counted));
}

TEST_F(RealtimeSafetyTest, ClapProcessFlushAndResetAllocateAndLockNothing) {
  const void* factory = claphost::InitialisedFactory();
  ASSERT_NE(factory, nullptr) << "cannot load " << HG_CLAP_PATH;
  claphost::THost host;
  claphost::TInstance plugin(factory, host, claphost::kStereoId);
  ASSERT_TRUE(plugin.Valid());
  ASSERT_TRUE(plugin.Init());
  hgtest::TMusicSource music(13u, kRate,
                             hgtest::TMusicSource::kSwells | hgtest::TMusicSource::kNaN);
  std::vector<float> left(kMaxBlock), right(kMaxBlock), outLeft(kMaxBlock), outRight(kMaxBlock);
  const float* in[2] = {left.data(), right.data()};
  float* out[2] = {outLeft.data(), outRight.data()};
  float* inPlace[2] = {left.data(), right.data()};
  claphost::TEventList events;
  TRng rng(17u);

  TCallCounts counted;
  int64_t frames = 0;
  for (int32_t cycle = 0; cycle < 6; ++cycle) {
    ASSERT_TRUE(plugin.Activate(cycle % 2 == 0 ? kRate : 44100, 1, kMaxBlock));
    ASSERT_TRUE(plugin.StartProcessing());
    for (int32_t block = 0; block < 600; ++block) {
      const int32_t n = BlockSize(rng);
      music.Fill(inPlace, 2, n);
      events.Clear();
      for (int32_t e = rng.Below(4); e > 0; --e) {
        // All four parameters, the high-pass switch (3) on and off among them.
        events.AddParam(static_cast<uint32_t>(rng.Below(n + 1)),
                        static_cast<uint32_t>(rng.Below(4)), -20.0 + 50.0 * rng.Unit());
      }
      const bool sameBuffers = rng.Below(4) == 0;
      const int32_t what = rng.Below(40);
      const TCallCounts before = CountedCalls();
      {
        TCountingScope scope;
        if (what == 0) {
          plugin.Reset();
        } else if (what == 1) {
          plugin.Flush(&events);
        }
        plugin.Run(in, sameBuffers ? inPlace : out, 2, static_cast<uint32_t>(n), &events);
      }
      AddSince(counted, before);
      frames += n;
    }
    plugin.StopProcessing();
    plugin.Deactivate();
  }
  EXPECT_GT(frames, 1000000);
  EXPECT_TRUE(NoCalls(counted));
}

TEST_F(RealtimeSafetyTest, Vst3ProcessAndSetProcessingAllocateAndLockNothing) {
  using namespace v3host;
  void* factory = EnteredFactory();
  ASSERT_NE(factory, nullptr) << "cannot load " << HG_VST3_BUNDLE;
  THostContext context;
  TPlugin plugin(factory);
  ASSERT_TRUE(plugin.Valid());
  ASSERT_EQ(plugin.Initialize(&context), kOk);
  hgtest::TMusicSource music(19u, kRate,
                             hgtest::TMusicSource::kSwells | hgtest::TMusicSource::kNaN);
  std::vector<float> left(kMaxBlock), right(kMaxBlock), outLeft(kMaxBlock), outRight(kMaxBlock);
  const float* in[2] = {left.data(), right.data()};
  float* out[2] = {outLeft.data(), outRight.data()};
  float* inPlace[2] = {left.data(), right.data()};
  TChanges changes;
  TRng rng(23u);
  const uint32_t ids[] = {kInputGain, kOutCeiling, kSoftness, kBypass};

  TCallCounts counted;
  int64_t frames = 0;
  for (int32_t cycle = 0; cycle < 6; ++cycle) {
    const int32_t channels = cycle < 4 ? 2 : 1;
    const uint64_t arrangement = channels == 2 ? kStereo : kMono;
    ASSERT_EQ(plugin.SetArrangements(arrangement, arrangement), kOk);
    ASSERT_EQ(plugin.Setup(cycle % 2 == 0 ? kRate : 44100.0, kMaxBlock), kOk);
    ASSERT_EQ(plugin.SetActive(true), kOk);
    for (int32_t block = 0; block < 600; ++block) {
      const int32_t n = BlockSize(rng);
      music.Fill(inPlace, channels, n);
      changes.Clear();
      for (int32_t e = rng.Below(5); e > 0; --e) {
        changes.Add(ids[rng.Below(4)], rng.Below(n + 1), rng.Unit());
      }
      const bool sameBuffers = rng.Below(4) == 0;
      const int32_t what = rng.Below(40);
      const TCallCounts before = CountedCalls();
      {
        TCountingScope scope;
        if (what == 0 || block == 0) {
          plugin.SetProcessing(true);
        } else if (what == 1) {
          plugin.Process(plugin.call.Prepare(nullptr, nullptr, 0, 0, &changes));
        } else if (what == 2) {
          plugin.SetProcessing(false);
          plugin.SetProcessing(true);
        }
        plugin.Run(in, sameBuffers ? inPlace : out, channels, n, &changes);
      }
      AddSince(counted, before);
      frames += n;
    }
    ASSERT_EQ(plugin.SetProcessing(false), kOk);
    ASSERT_EQ(plugin.SetActive(false), kOk);
  }
  EXPECT_GT(frames, 1000000);
  EXPECT_TRUE(NoCalls(counted));
  EXPECT_EQ(plugin.Terminate(), kOk);
}

#if defined(HG_LV2_LIBRARY_PATH)
// Both LV2 plug-ins, loaded by path and driven as a host drives them: instantiation,
// activation and deactivation outside the counted scope, every run() inside it, with the
// control ports moved (within and beyond their ranges) between runs.
TEST_F(RealtimeSafetyTest, Lv2RunAllocatesAndLocksNothing) {
  hg_library lv2 = hg_library_open(HG_LV2_LIBRARY_PATH);
  ASSERT_NE(lv2, nullptr) << "cannot load " << HG_LV2_LIBRARY_PATH;
  const auto entry =
      reinterpret_cast<LV2_Descriptor_Function>(hg_library_symbol(lv2, "lv2_descriptor"));
  ASSERT_NE(entry, nullptr);
  hgtest::TMusicSource music(13u, kRate,
                             hgtest::TMusicSource::kSwells | hgtest::TMusicSource::kNaN);
  std::vector<float> left(kMaxBlock), right(kMaxBlock), outLeft(kMaxBlock), outRight(kMaxBlock);
  TRng rng(21u);
  TCallCounts counted;
  int64_t frames = 0;
  for (uint32_t index = 0; index < 2; ++index) {
    const LV2_Descriptor* descriptor = entry(index);
    ASSERT_NE(descriptor, nullptr);
    const LV2_Feature* const features[] = {nullptr};
    LV2_Handle handle = descriptor->instantiate(descriptor, kRate, "", features);
    ASSERT_NE(handle, nullptr);
    const uint32_t channels = index == 0 ? 2 : 1;
    float controls[5] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t p = 0; p < 5; ++p) {
      descriptor->connect_port(handle, p, &controls[p]);
    }
    // The high-pass switch, after the audio ports.
    float highPass = 0.0f;
    descriptor->connect_port(handle, 5 + 2 * channels, &highPass);
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    for (int32_t cycle = 0; cycle < 3; ++cycle) {
      descriptor->activate(handle);
      for (int32_t block = 0; block < 600; ++block) {
        const int32_t n = BlockSize(rng);
        music.Fill(in, 2, n);
        const bool sameBuffers = rng.Below(4) == 0;
        const bool automate = block % 3 == 0;
        const float gain = -20.0f + 50.0f * rng.UnitFloat();
        const float ceiling = -24.0f + 26.0f * rng.UnitFloat();
        const float softness = -7.0f + 14.0f * rng.UnitFloat();
        const float switched = static_cast<float>(rng.Below(2));
        const TCallCounts before = CountedCalls();
        {
          TCountingScope scope;
          if (automate) {
            controls[0] = gain;
            controls[1] = ceiling;
            controls[2] = softness;
            highPass = switched;
          }
          for (uint32_t c = 0; c < channels; ++c) {
            descriptor->connect_port(handle, 5 + c, in[c]);
            descriptor->connect_port(handle, 5 + channels + c, sameBuffers ? in[c] : out[c]);
          }
          descriptor->run(handle, static_cast<uint32_t>(n));
        }
        AddSince(counted, before);
        frames += n;
      }
      descriptor->deactivate(handle);
    }
    descriptor->cleanup(handle);
  }
  hg_library_close(lv2);
  EXPECT_GT(frames, 1000000);
  EXPECT_TRUE(NoCalls(counted));
}
#endif

}  // namespace
