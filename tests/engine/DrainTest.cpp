// SPDX-License-Identifier: MIT
// Stopping with a drain: what comes out of the delay lines, and where it is written.
#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace {

// Runs short streams through the limiter at 44100 Hz, where a delay line has 5512 cells and holds
// at most 5511 samples, then stops it and checks what the drain hands over. Drain() does the
// streaming and stopping and returns both the streamed output and the drained destinations, so a
// test can account for the samples on either side of the stop. The remaining tests call
// FlushBuffers directly, or override it to see how OnStop treats its result.
struct TDrainResult {
  hgtest::Channels processed;
  hgtest::Channels destinations;
  // Starts at a value no drain reports, so a count that OnStop leaves unwritten shows up.
  int32_t count = -1;
  bool result = false;
};

// Streams `length` samples per channel (two channels, 44100 Hz, settings 1/1 unless
// given) in blocks of 1000, then drains into destinations pre-filled with a marker.
TDrainResult Drain(const hgtest::Channels& input, int32_t offset, float inputGain = 1.0f) {
  TLimiter limiter;
  limiter.inputGain = inputGain;
  limiter.OnStart(44100, 2);
  const int32_t length = static_cast<int32_t>(input[0].size());
  TDrainResult r;
  r.processed.assign(2, std::vector<float>(input[0].size()));
  for (int32_t pos = 0; pos < length; pos += 1000) {
    const int32_t n = std::min(1000, length - pos);
    const float* in[2] = {input[0].data() + pos, input[1].data() + pos};
    float* out[2] = {r.processed[0].data() + pos, r.processed[1].data() + pos};
    limiter.Process(in, out, n);
  }
  // Room for a full delay line after the offset, plus 10 cells that must keep the marker and so
  // reveal a write past the end.
  r.destinations.assign(2, std::vector<float>(static_cast<size_t>(offset + 5511 + 10), -3.0f));
  float* dest[2] = {r.destinations[0].data(), r.destinations[1].data()};
  r.result = limiter.OnStop(true, dest, offset, &r.count);
  EXPECT_EQ(limiter.channels, nullptr);
  return r;
}

hgtest::Channels Stream(int32_t length) {
  return {hgtest::MusicLike(length, 44100, 0.95f, 21), hgtest::MusicLike(length, 44100, 0.8f, 22)};
}

TEST(Drain, DeliversTheHeldSamples) {
  // The expected count is the smaller of the length and 5511. With 5512 samples one has already
  // come out while streaming, so the drain starts at input[1] and writes it at destination 7.
  const struct {
    int32_t length, offset, expected;
  } cases[] = {
      {10000, 0, 5511}, {10000, 100, 5511}, {1000, 0, 1000}, {5511, 0, 5511}, {5512, 7, 5511}};
  for (const auto& c : cases) {
    const hgtest::Channels input = Stream(c.length);
    const TDrainResult r = Drain(input, c.offset);
    EXPECT_TRUE(r.result);
    ASSERT_EQ(r.count, c.expected) << c.length;
    for (size_t ch = 0; ch < 2; ++ch) {
      const auto& d = r.destinations[ch];
      for (int32_t i = 0; i < c.offset; ++i) ASSERT_EQ(d[i], -3.0f) << "before offset";
      // At these levels and unity gain the samples pass unchanged, so exact equality holds. For
      // 10000 samples the first one drained is input[4489].
      for (int32_t i = 0; i < c.expected; ++i)
        ASSERT_EQ(d[c.offset + i], input[ch][c.length - c.expected + i]) << c.length << " " << i;
      for (size_t i = c.offset + c.expected; i < d.size(); ++i) ASSERT_EQ(d[i], -3.0f) << "after";
      if (c.length < 5511) {
        for (float v : r.processed[ch]) ASSERT_EQ(v, 0.0f);
      }
    }
  }
}

TEST(Drain, FinishesTheLastHalfWave) {
  hgtest::Channels input(2);
  for (int i = 0; i < 300; ++i) {
    // Each channel keeps one sign throughout, so no zero crossing ends the half-wave before the
    // stop. The drain itself has to apply the gain for the 2.0 peak, 1 / 2.0 = 0.5, to all 300
    // samples.
    const float v = (i == 150) ? 2.0f : 1.5f * static_cast<float>(i + 1) / 301.0f;
    input[0].push_back(v);
    input[1].push_back(-v);
  }
  const TDrainResult r = Drain(input, 0);
  ASSERT_EQ(r.count, 300);
  for (size_t ch = 0; ch < 2; ++ch)
    for (int i = 0; i < 300; ++i) ASSERT_EQ(r.destinations[ch][i], input[ch][i] * 0.5f) << i;
}

TEST(Drain, NothingHeld) {
  TLimiter limiter;
  ASSERT_TRUE(limiter.OnStart(44100, 2));
  std::vector<float> d(10, -3.0f);
  float* dest[2] = {d.data(), d.data()};
  int32_t count = -1;
  EXPECT_TRUE(limiter.OnStop(true, dest, 0, &count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(d, std::vector<float>(10, -3.0f));

  TLimiter none;
  // With no channels there is nothing to write, so a null destination array is accepted.
  ASSERT_TRUE(none.OnStart(44100, 0));
  EXPECT_TRUE(none.OnStop(true, nullptr, 0, &count));
  EXPECT_EQ(count, 0);
}

TEST(FlushBuffers, CopiesPerChannelFromOffset) {
  TLimiter limiter;
  const std::vector<float> a = {1, 2, 3};
  const std::vector<float> b = {4, 5, 6};
  std::vector<float> da(6, 0.0f), db(6, 0.0f);
  const float* src[2] = {a.data(), b.data()};
  float* dst[2] = {da.data(), db.data()};
  // The result is the count passed in, not the number of samples copied: 3 here although nothing
  // is written.
  EXPECT_EQ(limiter.FlushBuffers(src, 3, 0, dst, 2), 3) << "no channels before a start";
  EXPECT_EQ(da, std::vector<float>(6, 0.0f));
  limiter.OnStart(44100, 2);
  limiter.OnStop(false, nullptr, 0, nullptr);
  EXPECT_EQ(limiter.FlushBuffers(src, 0, 0, dst, 2), 0);
  // The third argument, 12345, does not affect the copy; the last one, 2, is the destination
  // offset.
  EXPECT_EQ(limiter.FlushBuffers(src, 3, 12345, dst, 2), 3)
      << "after a stop: last start's channels";
  EXPECT_EQ(da, (std::vector<float>{0, 0, 1, 2, 3, 0}));
  EXPECT_EQ(db, (std::vector<float>{0, 0, 4, 5, 6, 0}));
  EXPECT_EQ(limiter.FlushBuffers(src, -4, 0, dst, 0), -4);
  EXPECT_EQ(limiter.FlushBuffers(src, 3, 0, dst, -1), 3);
  EXPECT_EQ(da, (std::vector<float>{0, 0, 1, 2, 3, 0}))
      << "negative count or offset copies nothing";
}

// A derived engine takes over how drained samples are delivered; a 0 result is a failure.
TEST(FlushBuffers, OverriddenDelivery) {
  struct TCapturing : TLimiter {
    std::vector<float> got;
    int32_t FlushBuffers(const float* const* sources, int32_t count, int32_t, float* const*,
                         int32_t) override {
      // Copies the samples so they can be compared after OnStop has returned.
      got.assign(sources[0], sources[0] + count);
      return 0;
    }
  } limiter;
  // 800 Hz gives 100 cells, so all three samples are still held at the stop.
  limiter.OnStart(800, 1);
  const std::vector<float> input = {0.1f, 0.2f, -0.3f};
  std::vector<float> out(3);
  const float* in[1] = {input.data()};
  float* o[1] = {out.data()};
  limiter.Process(in, o, 3);
  int32_t count = 0;
  EXPECT_FALSE(limiter.OnStop(true, nullptr, 0, &count));
  // The count is still reported when delivery fails.
  EXPECT_EQ(count, 3);
  EXPECT_EQ(limiter.got, input);
}

}  // namespace
