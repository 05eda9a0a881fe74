// SPDX-License-Identifier: MIT
// Audio through the VST 3 plug-in equals audio through the C interface of the main
// library for the same settings changed at the same sample positions, bit for bit: each
// parameter point applies from its sampleOffset, in any block size, in place or not,
// stereo and mono, at 44100 and 48000 Hz; and the bypass passes the input through
// delayed by the latency, rejoining the limiter's output when it ends.
#include <algorithm>
#include <cmath>
#include <vector>

#include "CInterface.h"
#include "SameBits.h"
#include "Vst3TestSupport.h"

using namespace v3host;
using claphost::Channels;
using hgtest::SameBits;

namespace {

class Vst3Audio : public Vst3Test {
 protected:
  void SetUp() override {
    Vst3Test::SetUp();
    ASSERT_EQ(hgtest::TLibrary::Get().missing, nullptr) << "cannot load " << HG_LIBRARY_PATH;
  }
};

// A parameter point at an absolute frame, normalised as the host sends it.
struct TPoint {
  int64_t at;
  uint32_t id;
  double normalized;
};

struct TAudioCase {
  const char* what;
  double rate;
  int32_t channels;
  int32_t blockSize;
  bool inPlace;
  std::vector<TPoint> points;
};

// The settings a point gives, by VST 2's mapping of normalised values.
void Apply(claphost::TSettings& s, const TPoint& p) {
  if (p.id == kInputGain) {
    s.gainDb = -12.0 + 36.0 * p.normalized;
  } else if (p.id == kOutCeiling) {
    s.ceilingDb = -18.0 + 18.0 * p.normalized;
  } else if (p.id == kSoftness) {
    s.step = static_cast<int32_t>(std::round(10.0 * p.normalized)) - 5;
  }
}

std::vector<claphost::TChange> ChangesOf(const std::vector<TPoint>& points) {
  std::vector<claphost::TChange> changes;
  claphost::TSettings s;
  for (const TPoint& p : points) {
    Apply(s, p);
    if (!changes.empty() && changes.back().at == p.at) {
      changes.back().settings = s;
    } else {
      changes.push_back({p.at, s});
    }
  }
  return changes;
}

// The plug-in's output in blocks of blockSize, each carrying the points that fall in it
// (one queue per parameter); every point is read.
Channels RenderPlugin(TPlugin& plugin, const Channels& input, const TAudioCase& c) {
  const int64_t frames = static_cast<int64_t>(input[0].size());
  Channels work = input;
  Channels output(input.size(), std::vector<float>(input[0].size(), kSampleMarker));
  Channels& target = c.inPlace ? work : output;
  TChanges changes;
  size_t next = 0;
  for (int64_t start = 0; start < frames; start += c.blockSize) {
    const int64_t n = std::min<int64_t>(c.blockSize, frames - start);
    changes.Clear();
    for (; next < c.points.size() && c.points[next].at < start + n; ++next) {
      changes.Add(c.points[next].id, static_cast<int32_t>(c.points[next].at - start),
                  c.points[next].normalized);
    }
    const float* in[2];
    float* out[2];
    for (size_t ch = 0; ch < input.size(); ++ch) {
      in[ch] = work[ch].data() + start;
      out[ch] = target[ch].data() + start;
    }
    EXPECT_EQ(plugin.Run(in, out, c.channels, static_cast<int32_t>(n), &changes), kOk);
    EXPECT_EQ(changes.PointsRead(), changes.PointsGiven()) << "block at " << start;
  }
  return target;
}

TEST_F(Vst3Audio, EqualsTheCInterfaceWithPointsAppliedAtTheirOffsets) {
  const std::vector<TPoint> inside = {{0, kInputGain, 0.5},      {777, kOutCeiling, 0.75},
                                      {777, kSoftness, 0.9},     {5000, kInputGain, 0.9},
                                      {12001, kOutCeiling, 0.2}, {12002, kInputGain, 0.25},
                                      {20000, kSoftness, 0.1},   {31111, kOutCeiling, 1.0}};
  // Jumps as hosts send them: the old value at k - 1, the new one at k.
  const std::vector<TPoint> jumps = {{0, kInputGain, 0.75},     {4095, kInputGain, 0.75},
                                     {4096, kInputGain, 0.4},   {9999, kOutCeiling, 1.0},
                                     {10000, kOutCeiling, 0.6}, {10000, kSoftness, 0.0},
                                     {25000, kSoftness, 0.0},   {25001, kSoftness, 1.0}};
  // Between blocks only: every change at a block's first sample.
  const std::vector<TPoint> between = {{0, kInputGain, 0.8},
                                       {4096, kOutCeiling, 0.5},
                                       {8192, kSoftness, 0.7},
                                       {16384, kInputGain, 0.3}};
  const TAudioCase cases[] = {
      {"stereo 48000, blocks of 512", 48000.0, 2, 512, false, inside},
      {"stereo 48000, odd blocks in place", 48000.0, 2, 333, true, inside},
      {"mono 44100, odd blocks", 44100.0, 1, 1001, false, inside},
      {"mono 48000, blocks of 1 in place",
       48000.0,
       1,
       1,
       true,
       {{0, kInputGain, 0.7}, {3, kOutCeiling, 0.1}}},
      {"stereo 44100, jumps, blocks of 4096", 44100.0, 2, 4096, false, jumps},
      {"mono 48000, jumps, odd blocks in place", 48000.0, 1, 127, true, jumps},
      {"stereo 44100, between blocks", 44100.0, 2, 4096, true, between},
      {"stereo 48000, no points", 48000.0, 2, 2049, false, {}},
  };
  for (const TAudioCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t frames = c.blockSize == 1 ? 9000 : 36000;
    const Channels input = claphost::TestSignal(c.channels, frames, 25);
    auto plugin = Running(c.rate, c.channels, std::max(c.blockSize, 64));
    ASSERT_TRUE(plugin->Valid());
    const Channels got = RenderPlugin(*plugin, input, c);
    const Channels expected = claphost::RenderCInterface(static_cast<int32_t>(c.rate), input,
                                                         c.blockSize, ChangesOf(c.points));
    for (int32_t ch = 0; ch < c.channels; ++ch) {
      EXPECT_TRUE(SameBits(got[static_cast<size_t>(ch)], expected[static_cast<size_t>(ch)]))
          << "channel " << ch;
    }
  }
}

// While the bypass is on the output is the input of one latency earlier, untouched; the
// limiter runs on unheard, so after the bypass its output is the C interface's. A host's
// bypass never moves the track in time.
TEST_F(Vst3Audio, BypassKeepsTheLatencyAndRejoinsTheLimiter) {
  constexpr double kRate = 44100.0;
  constexpr int64_t kOn = 7000, kOff = 19000;
  for (const bool inPlace : {false, true}) {
    SCOPED_TRACE(inPlace ? "in place" : "separate buffers");
    const std::vector<TPoint> settings = {{0, kInputGain, 0.75}, {0, kOutCeiling, 0.5}};
    TAudioCase c{"bypass", kRate, 2, 700, inPlace, settings};
    c.points.push_back({kOn, kBypass, 1.0});
    c.points.push_back({kOff, kBypass, 0.0});
    const Channels input = claphost::TestSignal(2, 30000, 9);
    auto plugin = Running(kRate, 2, 1024);
    ASSERT_TRUE(plugin->Valid());
    const Channels got = RenderPlugin(*plugin, input, c);
    const Channels limited =
        claphost::RenderCInterface(static_cast<int32_t>(kRate), input, 700, ChangesOf(settings));
    const size_t latency = plugin->Latency();
    ASSERT_EQ(latency, 5511u);
    for (size_t ch = 0; ch < 2; ++ch) {
      std::vector<float> expected = limited[ch];
      for (size_t i = kOn; i < static_cast<size_t>(kOff); ++i) {
        expected[i] = input[ch][i - latency];
      }
      EXPECT_TRUE(SameBits(got[ch], expected)) << "channel " << ch;
    }
  }
}

}  // namespace
