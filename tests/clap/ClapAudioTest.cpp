// SPDX-License-Identifier: MIT
// Audio through the CLAP plug-in equals audio through the C interface of the main
// library for the same settings changed at the same sample positions, bit for bit:
// parameter events inside a block take effect at their frame, in any block size, in
// place or not, stereo and mono.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ClapTestSupport.h"
#include "SameBits.h"

using namespace claphost;
using hgtest::SameBits;

namespace {

class ClapAudioTest : public ClapTest {
 protected:
  void SetUp() override {
    ClapTest::SetUp();
    ASSERT_EQ(hgtest::TLibrary::Get().missing, nullptr) << "cannot load " << HG_LIBRARY_PATH;
  }
};

// A parameter event at an absolute frame.
struct TEvent {
  int64_t at;
  uint32_t id;
  double value;
};

struct TAudioCase {
  const char* what;
  double rate;
  int32_t channels;
  int32_t blockSize;
  bool inPlace;
  std::vector<TEvent> events;
};

// The events as the C interface takes them: the settings in force from each position.
std::vector<TChange> ChangesOf(const std::vector<TEvent>& events) {
  std::vector<TChange> changes;
  TSettings s;
  for (const TEvent& e : events) {
    if (e.id == 0) {
      s.gainDb = std::clamp(e.value, -12.0, 24.0);
    } else if (e.id == 1) {
      s.ceilingDb = std::clamp(e.value, -18.0, 0.0);
    } else {
      s.step = static_cast<int32_t>(std::clamp(std::round(e.value), -5.0, 5.0));
    }
    if (!changes.empty() && changes.back().at == e.at) {
      changes.back().settings = s;
    } else {
      changes.push_back({e.at, s});
    }
  }
  return changes;
}

// The plug-in's output: blocks of blockSize, each carrying the events that fall in it.
Channels RenderPlugin(TInstance& plugin, const Channels& input, const TAudioCase& c) {
  const int64_t frames = static_cast<int64_t>(input[0].size());
  Channels work = input;
  Channels output(input.size(), std::vector<float>(input[0].size(), kSampleMarker));
  Channels& target = c.inPlace ? work : output;
  size_t next = 0;
  int64_t steady = 0;
  for (int64_t start = 0; start < frames; start += c.blockSize) {
    const int64_t n = std::min<int64_t>(c.blockSize, frames - start);
    TEventList events;
    for (; next < c.events.size() && c.events[next].at < start + n; ++next) {
      events.AddParam(static_cast<uint32_t>(c.events[next].at - start), c.events[next].id,
                      c.events[next].value);
    }
    const float* in[2];
    float* out[2];
    for (size_t ch = 0; ch < input.size(); ++ch) {
      in[ch] = work[ch].data() + start;
      out[ch] = target[ch].data() + start;
    }
    EXPECT_EQ(plugin.Run(in, out, static_cast<uint32_t>(input.size()), static_cast<uint32_t>(n),
                         &events, steady),
              kContinue);
    steady += n;
  }
  return target;
}

const TAudioCase kCases[] = {
    {"defaults, 44100, blocks of 512", 44100.0, 2, 512, false, {}},
    {"changes inside blocks, 44100",
     44100.0,
     2,
     512,
     false,
     {{0, 0, 9.0},
      {0, 1, -3.0},
      {7000, 2, -4.0},
      {7001, 0, 15.5},
      {9999, 1, -9.25},
      {12345, 0, 24.0},
      {12345, 2, 5.0},
      {20000, 1, -0.5},
      {25601, 0, -12.0}}},
    {"48000, odd blocks, in place",
     48000.0,
     2,
     333,
     true,
     {{0, 0, 12.0}, {6100, 1, -6.0}, {6433, 2, 3.0}, {15000, 0, 3.0}, {22222, 1, -1.0}}},
    {"mono, 48000, blocks of 4097",
     48000.0,
     1,
     4097,
     false,
     {{1, 0, 18.0}, {4096, 1, -2.0}, {4097, 2, -5.0}, {8195, 0, 6.0}}},
    {"mono, single-sample blocks, in place",
     44100.0,
     1,
     1,
     true,
     {{0, 0, 10.0}, {6000, 1, -4.5}, {6001, 0, 20.0}}},
    {"values beyond the ranges, clamped",
     44100.0,
     2,
     1000,
     false,
     {{0, 0, 40.0}, {0, 1, 3.0}, {500, 2, -9.0}, {8000, 1, -30.0}, {8000, 0, -20.0}}},
};

TEST_F(ClapAudioTest, SameAsTheCInterface) {
  constexpr int32_t kFrames = 30000;
  for (const TAudioCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const Channels input = TestSignal(c.channels, kFrames, 3u);
    THost host;
    auto plugin = Running(host, c.rate, c.channels == 2 ? kStereoId : kMonoId, 4097);
    const Channels fromPlugin = RenderPlugin(*plugin, input, c);
    const Channels fromC =
        RenderCInterface(static_cast<int32_t>(c.rate), input, 512, ChangesOf(c.events));
    for (int32_t ch = 0; ch < c.channels; ++ch) {
      EXPECT_TRUE(SameBits(fromPlugin[static_cast<size_t>(ch)], fromC[static_cast<size_t>(ch)]))
          << "channel " << ch;
    }
  }
}

// Guards the comparison above against a signal that is never limited, and checks the
// ceiling the last events set.
TEST_F(ClapAudioTest, LimitingHappensAtTheCeilingSet) {
  const Channels input = TestSignal(2, 30000, 3u);
  THost host;
  auto plugin = Running(host, 44100.0);
  const TAudioCase c = {"", 44100.0, 2, 700, false, {{0, 0, 6.0}, {0, 1, -6.0}}};
  const Channels out = RenderPlugin(*plugin, input, c);
  const float ceiling = GainOfDb(-6.0);
  float peakIn = 0.0f;
  float peakOut = 0.0f;
  for (size_t ch = 0; ch < 2; ++ch) {
    for (size_t i = 0; i < input[ch].size(); ++i) {
      peakIn = std::max(peakIn, std::fabs(input[ch][i]));
      peakOut = std::max(peakOut, std::fabs(out[ch][i]));
    }
  }
  EXPECT_GT(peakIn * GainOfDb(6.0), 2.0f * ceiling);
  EXPECT_LE(peakOut, ceiling);
  EXPECT_GT(peakOut, 0.9f * ceiling);
}

// Settings sent through flush between blocks (as a host does while the transport is
// stopped) act as events at the start of the next block.
TEST_F(ClapAudioTest, FlushBetweenBlocksActsAtTheNextBlock) {
  const Channels input = TestSignal(2, 24000, 9u);
  const TAudioCase withEvents = {"",   48000.0, 2,
                                 1200, false,   {{0, 0, 9.0}, {8400, 1, -7.0}, {8400, 2, 4.0}}};
  THost host;
  auto byEvents = Running(host);
  const Channels expected = RenderPlugin(*byEvents, input, withEvents);

  auto byFlush = Running(host);
  Channels output(2, std::vector<float>(24000, 0.0f));
  for (int32_t start = 0; start < 24000; start += 1200) {
    TEventList flushed;
    for (const TEvent& e : withEvents.events) {
      if (e.at == start) {
        flushed.AddParam(0, e.id, e.value);
      }
    }
    if (flushed.Count() > 0) {
      byFlush->StopProcessing();
      byFlush->Flush(&flushed);
      ASSERT_TRUE(byFlush->StartProcessing());
    }
    const float* in[2] = {input[0].data() + start, input[1].data() + start};
    float* out[2] = {output[0].data() + start, output[1].data() + start};
    ASSERT_EQ(byFlush->Run(in, out, 2, 1200), kContinue);
  }
  EXPECT_EQ(output, expected);
}

}  // namespace
