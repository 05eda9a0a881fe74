// SPDX-License-Identifier: MIT
// Separate instances share nothing: several C-interface instances and several effects,
// each with its own material, settings, automation and block sizes, process at the same
// time on threads of their own, and each produces exactly what it produces alone. Run in
// the ThreadSanitizer build, which also reports any data race between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "TMusicSource.h"
#include "PluginHarness.h"
#include "SameBits.h"

namespace {

using hgtest::TLibrary;

constexpr int32_t kRate = 48000;
constexpr int32_t kFrames = 120000;
constexpr int32_t kThreads = 4;

using Stereo = std::vector<std::vector<float>>;

Stereo Material(uint32_t seed) {
  Stereo signal(2, std::vector<float>(kFrames));
  hgtest::TMusicSource music(seed, kRate, hgtest::TMusicSource::kSwells);
  float* const channels[2] = {signal[0].data(), signal[1].data()};
  music.Fill(channels, 2, kFrames);
  return signal;
}

// Block length number k of a job: odd sizes, different per seed.
int32_t BlockLength(uint32_t seed, int32_t k) {
  return 1 + static_cast<int32_t>((seed * 2654435761u + static_cast<uint32_t>(k) * 40503u) % 1500u);
}

// One C-interface instance over the whole material, with settings changed every few
// blocks.
Stereo RunCapi(const Stereo& input, uint32_t seed) {
  const TLibrary& lib = TLibrary::Get();
  Stereo output(2, std::vector<float>(kFrames, 0.0f));
  HG_Instance* instance = lib.Create();
  lib.SetParameters(instance, 1.0f + 0.5f * static_cast<float>(seed % 7), 0.5f,
                    static_cast<int32_t>(seed % 11) - 5);
  lib.OnStart(instance, kRate, 2);
  int32_t k = 0;
  for (int32_t at = 0; at < kFrames; ++k) {
    const int32_t n = std::min(BlockLength(seed, k), kFrames - at);
    if (k % 5 == 4) {
      lib.SetParameters(instance, 0.5f + 0.1f * static_cast<float>(k % 30),
                        0.25f + 0.05f * static_cast<float>(k % 15), k % 11 - 5);
    }
    const float* in[2] = {input[0].data() + at, input[1].data() + at};
    float* out[2] = {output[0].data() + at, output[1].data() + at};
    lib.Process(instance, in, out, n);
    at += n;
  }
  lib.OnStop(instance, 0, nullptr, 0, nullptr);
  lib.Release(instance);
  return output;
}

// One effect over the whole material: parameters and programs changed between blocks
// on its own thread, and one suspend and resume half-way.
Stereo RunEffect(const Stereo& input, uint32_t seed) {
  Stereo output(2, std::vector<float>(kFrames, 0.0f));
  hgtest::TEffect effect;
  if (!effect.Valid()) {
    return output;
  }
  effect.Dispatch(effOpen);
  effect.Resume();
  std::vector<float> scratch[2] = {std::vector<float>(1500), std::vector<float>(1500)};
  int32_t k = 0;
  for (int32_t at = 0; at < kFrames; ++k) {
    const int32_t n = std::min(BlockLength(seed, k), kFrames - at);
    if (k % 4 == 1) {
      effect.SetParameter(k % 3,
                          static_cast<float>((seed + static_cast<uint32_t>(k)) % 101u) / 100.0f);
    }
    if (k % 9 == 2) {
      effect.SetProgram(static_cast<int32_t>((seed + static_cast<uint32_t>(k)) % 16u));
    }
    if (at >= kFrames / 2 && at - n < kFrames / 2) {
      effect.Suspend();
      effect.Resume();
    }
    std::memcpy(scratch[0].data(), input[0].data() + at, sizeof(float) * static_cast<size_t>(n));
    std::memcpy(scratch[1].data(), input[1].data() + at, sizeof(float) * static_cast<size_t>(n));
    float* in[2] = {scratch[0].data(), scratch[1].data()};
    float* out[2] = {output[0].data() + at, output[1].data() + at};
    effect.ProcessReplacing(in, out, n);
    at += n;
  }
  effect.Suspend();
  return output;
}

class IndependentInstancesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TLibrary::Get().Complete()) << "cannot load " << HG_LIBRARY_PATH;
  }
};

// Threads 0 .. kThreads - 1 run C instances, kThreads .. 2 kThreads - 1 run effects;
// each thread's output must equal the output of the same job run alone beforehand.
TEST_F(IndependentInstancesTest, ConcurrentInstancesMatchTheirSoloRuns) {
  std::vector<Stereo> inputs;
  std::vector<Stereo> solo;
  for (int32_t t = 0; t < 2 * kThreads; ++t) {
    const uint32_t seed = 101u + static_cast<uint32_t>(t) * 7919u;
    inputs.push_back(Material(seed));
    solo.push_back(t < kThreads ? RunCapi(inputs.back(), seed) : RunEffect(inputs.back(), seed));
  }

  std::vector<Stereo> together(2 * kThreads);
  std::atomic<int32_t> waiting{2 * kThreads};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 2 * kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint32_t seed = 101u + static_cast<uint32_t>(t) * 7919u;
      // Start together, so that the jobs overlap.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) {
        std::this_thread::yield();
      }
      together[static_cast<size_t>(t)] = t < kThreads
                                             ? RunCapi(inputs[static_cast<size_t>(t)], seed)
                                             : RunEffect(inputs[static_cast<size_t>(t)], seed);
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (int32_t t = 0; t < 2 * kThreads; ++t) {
    const size_t job = static_cast<size_t>(t);
    for (size_t c = 0; c < 2; ++c) {
      EXPECT_TRUE(hgtest::SameBits(together[job][c], solo[job][c]))
          << (t < kThreads ? "C instance " : "effect ") << t % kThreads << ", channel " << c
          << ", differs when run beside the others";
    }
  }
  // The jobs did limit something: the material is louder than the ceilings.
  float peakIn = 0.0f;
  for (float x : inputs[0][0]) {
    peakIn = std::max(peakIn, std::fabs(x));
  }
  EXPECT_GT(peakIn, 1.0f);
}

}  // namespace
