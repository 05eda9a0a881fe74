// SPDX-License-Identifier: MIT
// Values set from another thread while the audio thread processes: no data race (the
// ThreadSanitizer stage runs this), and once the writer stops, the engine runs on the
// values it left, bit for bit as a fresh effect given them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TMusicSource.h"
#include "SameBits.h"
#include "TEffect.h"

namespace {

std::vector<float> Block(TEffect& effect, uint64_t seed, uint32_t frames) {
  std::vector<float> left(frames), right(frames);
  float* io[2] = {left.data(), right.data()};
  hgtest::TMusicSource(seed, 8000).Fill(io, 2, static_cast<int32_t>(frames));
  effect.Process(io, io, frames, nullptr);
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

TEST(TEffectConcurrency, ValuesFromAnotherThreadWhileProcessing) {
  TEffect effect(2);
  ASSERT_TRUE(effect.Activate(8000.0));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(std::memory_order_relaxed) || i < 2000; ++i) {
      effect.SetValue(kParamInputGain, -12.0 + (i % 37));
      effect.SetValue(kParamOutCeiling, -(i % 19));
      effect.SetValue(kParamSoftness, (i % 11) - 5);
      (void)effect.Value(kParamSoftness);
    }
    effect.SetValue(kParamInputGain, 9.5);
    effect.SetValue(kParamOutCeiling, -4.0);
    effect.SetValue(kParamSoftness, 2.0);
  });
  for (int block = 0; block < 200; ++block) {
    Block(effect, static_cast<uint64_t>(block), 64);
  }
  stop.store(true, std::memory_order_relaxed);
  writer.join();
  EXPECT_EQ(effect.Value(kParamInputGain), 9.5);
  EXPECT_EQ(effect.Value(kParamOutCeiling), -4.0);
  EXPECT_EQ(effect.Value(kParamSoftness), 2.0);

  effect.Reset();
  TEffect fresh(2);
  fresh.SetValue(kParamInputGain, 9.5);
  fresh.SetValue(kParamOutCeiling, -4.0);
  fresh.SetValue(kParamSoftness, 2.0);
  ASSERT_TRUE(fresh.Activate(8000.0));
  EXPECT_TRUE(hgtest::SameBits(Block(effect, 77, 4000), Block(fresh, 77, 4000)));
}

}  // namespace
