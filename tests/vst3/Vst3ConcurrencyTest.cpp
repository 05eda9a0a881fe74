// SPDX-License-Identifier: MIT
// The UI thread reads and loads the state, reads the latency, the tail, the bus records
// and texts, and mirrors values into the controller while the audio thread processes
// with parameter points, as hosts do; the ThreadSanitizer stage runs it.
#include <atomic>
#include <thread>
#include <vector>

#include "Vst3TestSupport.h"

using namespace v3host;

namespace {

class Vst3Concurrency : public Vst3Test {};

TEST_F(Vst3Concurrency, UiThreadCallsWhileAudioRuns) {
  auto plugin = Running(48000.0, 2, 512);
  ASSERT_TRUE(plugin->Valid());
  std::atomic<bool> done{false};
  std::atomic<int32_t> refused{0};
  std::thread audio([&] {
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    float* io[2] = {left.data(), right.data()};
    TChanges changes;
    const uint32_t ids[] = {kInputGain, kOutCeiling, kSoftness, kBypass};
    for (int32_t block = 0; block < 3000; ++block) {
      for (int32_t i = 0; i < 512; ++i) {
        left[static_cast<size_t>(i)] = static_cast<float>((i * 7 + block) % 97 - 48) * 0.05f;
        right[static_cast<size_t>(i)] = -left[static_cast<size_t>(i)];
      }
      changes.Clear();
      changes.Add(ids[block % 4], block % 512, static_cast<double>(block % 11) / 10.0);
      if (plugin->Run(io, io, 2, 512, &changes) != kOk) {
        refused.fetch_add(1);
      }
      if (block % 500 == 0) {
        plugin->SetProcessing(false);
        plugin->SetProcessing(true);
      }
    }
    done.store(true);
  });
  int32_t loads = 0;
  while (!done.load()) {
    const std::vector<uint8_t> state = plugin->State();
    ASSERT_GE(state.size(), 28u);
    TStream in(state);
    EXPECT_EQ(plugin->SetState(in), kOk);
    ++loads;
    EXPECT_EQ(plugin->Latency(), 5999u);
    EXPECT_EQ(plugin->Tail(), 5999u);
    TBusInfo bus{};
    EXPECT_EQ(plugin->Bus(kAudio, kOutput, 0, &bus), kOk);
    for (uint32_t id : {kInputGain, kOutCeiling, kSoftness, kBypass}) {
      EXPECT_EQ(plugin->SetNormalized(id, 0.5), kOk);
      EXPECT_NE(plugin->Text(id, plugin->Normalized(id)), "<refused>");
    }
  }
  audio.join();
  EXPECT_EQ(plugin->SetProcessing(false), kOk);
  EXPECT_EQ(plugin->SetActive(false), kOk);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_GT(loads, 0);
}

}  // namespace
