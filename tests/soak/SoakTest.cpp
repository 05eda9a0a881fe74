// SPDX-License-Identifier: MIT
// One hour of stereo audio at 48000 Hz (172.8 million frames) through the plug-in as a
// host drives it (VSTPluginMain, dispatcher, setParameter, processReplacing): music-like
// material with rare NaN samples, random automation of all three parameters, program
// switches, random block sizes (some empty, some in place) and a suspend and resume
// every 20 to 80 seconds. Checked throughout, per output sample: nothing is NaN that was
// not NaN at the input, and every half-wave of at most N - 1 samples with a finite peak
// comes out under the ceiling in force when it finished (THalfWaveChecker). Checked at
// every suspend: the heap in use and the resident size are what they were at the first.
// HG_SOAK_SECONDS shortens or lengthens the run.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "THalfWaveChecker.h"
#include "TMusicSource.h"
#include "PluginHarness.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kCells = kRate / 8;
constexpr int32_t kMaxBlock = 4096;
constexpr int32_t kPrograms = 16;

using hgtest::TRng;

// The ceiling a normalised Out Ceiling value gives (-18 dB at 0 to 0 dB at 1), with a
// margin of a few parts in ten million for the rounding of the effect's own conversion.
float CeilingBound(float normalised) {
  const double ceiling = std::pow(10.0, (-18.0 + 18.0 * static_cast<double>(normalised)) * 0.05);
  return static_cast<float>(ceiling * (1.0 + 4e-7));
}

long ResidentPages() {
  long size = 0;
  long resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) {
    return -1;
  }
  if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) {
    resident = -1;
  }
  std::fclose(statm);
  return resident;
}

// Under Valgrind's memcheck the heap statistics read nothing (its own allocator serves the
// program) and every freed block is held back from reuse, up to --freelist-vol (20 MB by
// default), so that late uses of it are caught: the resident size then grows with each
// start and stop, and may grow by that much beyond the native bound. memcheck's own leak
// check judges the heap there; the native run keeps the tight bound.
long ResidentSlackPages() {
  const char* preload = std::getenv("LD_PRELOAD");
  const bool memcheck = preload != nullptr && std::strstr(preload, "vgpreload_memcheck") != nullptr;
  const long page = sysconf(_SC_PAGESIZE);
  return 64 + (memcheck && page > 0 ? 20000000L / page : 0);
}

int64_t SoakFrames() {
  const char* seconds = std::getenv("HG_SOAK_SECONDS");
  const long long s = seconds != nullptr ? std::atoll(seconds) : 3600;
  return static_cast<int64_t>(s > 0 ? s : 1) * kRate;
}

TEST(SoakTest, AnHourOfAutomatedMusicThroughThePlugin) {
  ASSERT_TRUE(hgtest::TLibrary::Get().Complete()) << "cannot load " << HG_LIBRARY_PATH;
  hgtest::g_hostSampleRate.store(kRate);
  hgtest::TEffect effect;
  ASSERT_TRUE(effect.Valid());
  effect.Dispatch(effOpen);
  ASSERT_EQ(effect.Record()->initialDelay, kCells - 1);

  hgtest::TMusicSource music(20261222u, kRate,
                             hgtest::TMusicSource::kSwells | hgtest::TMusicSource::kNaN);
  hgtest::THalfWaveChecker checkers[2] = {hgtest::THalfWaveChecker(kCells),
                                          hgtest::THalfWaveChecker(kCells)};
  std::vector<float> in[2] = {std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock)};
  std::vector<float> keep[2] = {std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock)};
  std::vector<float> out[2] = {std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock)};
  float bounds[kPrograms];
  for (float& bound : bounds) {
    bound = CeilingBound(1.0f);
  }
  int32_t program = 0;
  TRng rng(4242u);

  const int64_t total = SoakFrames();
  int64_t done = 0;
  int64_t nextSuspend = kRate * 20;
  int64_t cycles = 0;
  int64_t nanInputs = 0;
  size_t heapAtFirstSuspend = 0;
  long residentAtFirstSuspend = 0;
  bool failed = false;
  const long residentSlack = ResidentSlackPages();

  // The first reads of /proc and of the heap statistics set up the C library's own
  // buffers; after them, nothing but the effect's start and stop touches the heap.
  ASSERT_GT(ResidentPages(), 0);
  (void)mallinfo2();
  effect.Resume();
  while (done < total && !failed) {
    int32_t n = rng.Below(8) == 0 ? rng.Below(3) : 1 + rng.Below(kMaxBlock);
    if (n > total - done) {
      n = static_cast<int32_t>(total - done);
    }
    // Automation between blocks: about one change in three blocks.
    const int32_t what = rng.Below(12);
    if (what < 3) {
      const float value = rng.UnitFloat();
      effect.SetParameter(what, value);
      if (what == 1) {
        bounds[program] = CeilingBound(value);
      }
    } else if (what == 3) {
      program = rng.Below(kPrograms);
      effect.SetProgram(program);
    }

    float* const fill[2] = {in[0].data(), in[1].data()};
    music.Fill(fill, 2, n);
    const bool inPlace = rng.Below(4) == 0;
    for (int c = 0; c < 2; ++c) {
      std::memcpy(keep[c].data(), in[c].data(), sizeof(float) * static_cast<size_t>(n));
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    effect.ProcessReplacing(inputs, inPlace ? inputs : outputs, n);
    for (int c = 0; c < 2 && !failed; ++c) {
      const float* y = inPlace ? in[c].data() : out[c].data();
      hgtest::THalfWaveChecker& checker = checkers[c];
      for (int32_t i = 0; i < n; ++i) {
        const float x = keep[c][static_cast<size_t>(i)];
        nanInputs += std::isnan(x) ? 1 : 0;
        checker.Input(x, bounds[program]);
        if (!checker.Output(y[i])) {
          ADD_FAILURE() << "channel " << c << " at frame " << done + i << ": " << checker.Failure();
          failed = true;
          break;
        }
      }
    }
    done += n;

    if (done >= nextSuspend) {
      effect.Suspend();
      ++cycles;
      const long resident = ResidentPages();
      const size_t heap = mallinfo2().uordblks;
      if (cycles == 1) {
        heapAtFirstSuspend = heap;
        residentAtFirstSuspend = resident;
      } else if (heap != heapAtFirstSuspend || resident > residentAtFirstSuspend + residentSlack) {
        // A few pages of slack for the C library's own bookkeeping (and memcheck's, above).
        ADD_FAILURE() << "memory grew: after suspend " << cycles << " the heap holds " << heap
                      << " bytes and " << resident << " pages are resident; after the first, "
                      << heapAtFirstSuspend << " and " << residentAtFirstSuspend;
        failed = true;
      }
      effect.Resume();
      for (hgtest::THalfWaveChecker& checker : checkers) {
        checker.Restart();
      }
      nextSuspend = done + kRate * (20 + rng.Below(61));
    }
  }
  effect.Suspend();

  EXPECT_EQ(done, total);
  const int64_t checked = checkers[0].CheckedWaves() + checkers[1].CheckedWaves();
  const int64_t lost = checkers[0].LostCount() + checkers[1].LostCount();
  std::printf(
      "soak: %lld frames, %lld suspend/resume cycles, %lld NaN inputs, %lld half-waves "
      "checked against the ceiling, %lld times lost track\n",
      static_cast<long long>(done), static_cast<long long>(cycles),
      static_cast<long long>(nanInputs), static_cast<long long>(checked),
      static_cast<long long>(lost));
  EXPECT_GT(checked, 0);
  // Music never brings the checker near the values where it cannot follow the engine.
  EXPECT_EQ(lost, 0);
}

}  // namespace
