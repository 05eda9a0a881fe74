// SPDX-License-Identifier: MIT
// The main thread reads values, texts and the state and loads states while the audio
// thread processes with parameter events, as hosts do; the ThreadSanitizer stage runs
// it. Each thread is the one the host's thread-check names.
#include <atomic>
#include <thread>
#include <vector>

#include "ClapTestSupport.h"

using namespace claphost;

namespace {

class ClapConcurrencyTest : public ClapTest {};

TEST_F(ClapConcurrencyTest, MainThreadCallsWhileAudioRuns) {
  THost host;
  host.audioThread = Answer::kByThread;
  auto plugin = Make(host);
  ASSERT_TRUE(plugin->Activate(48000.0, 1, 512));
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::atomic<int32_t> refused{0};
  std::thread audio([&] {
    host.SetAudioThread(std::this_thread::get_id());
    if (!plugin->StartProcessing()) {
      refused.fetch_add(1);
    }
    started.store(true);
    std::vector<float> left(512, 0.0f), right(512, 0.0f);
    float* io[2] = {left.data(), right.data()};
    TEventList events;
    for (int32_t block = 0; block < 3000; ++block) {
      for (int32_t i = 0; i < 512; ++i) {
        left[static_cast<size_t>(i)] = static_cast<float>((i * 7 + block) % 97 - 48) * 0.05f;
        right[static_cast<size_t>(i)] = -left[static_cast<size_t>(i)];
      }
      events.Clear();
      events.AddParam(static_cast<uint32_t>(block % 512), static_cast<uint32_t>(block % 4),
                      static_cast<double>(block % 13) - 6.0);
      if (plugin->Run(io, io, 2, 512, &events) != kContinue) {
        refused.fetch_add(1);
      }
      if (block % 500 == 0) {
        plugin->Reset();
      }
    }
    plugin->StopProcessing();
    done.store(true);
  });
  while (!started.load()) {
    std::this_thread::yield();
  }
  int32_t loads = 0;
  while (!done.load()) {
    for (uint32_t id = 0; id < 4; ++id) {
      double value = 0.0;
      ASSERT_TRUE(plugin->Value(id, &value));
      TParamInfo info{};
      ASSERT_TRUE(plugin->Param(id, &info));
      EXPECT_GE(value, info.minValue);
      EXPECT_LE(value, info.maxValue);
      char text[32];
      EXPECT_TRUE(plugin->ValueToText(id, value, text, sizeof text));
    }
    const std::vector<uint8_t> state = plugin->SavedState();
    ASSERT_EQ(state.size(), 36u);
    TInStream in(state);
    EXPECT_TRUE(plugin->Load(in));
    ++loads;
    EXPECT_EQ(plugin->Latency(), 5999u);
  }
  audio.join();
  plugin->Deactivate();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_GT(loads, 0);
}

}  // namespace
