// SPDX-License-Identifier: MIT
// The 5 Hz high-pass shared by the command-line tool and the plug-ins: the sine and
// cosine its coefficients are made from, against the C library; the response its legend
// states; and the stream: cut into blocks, in place or not, and after Reset, the same
// samples as in one go from a fresh filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "TDcBlocker.h"

namespace {

// The distance of two doubles in units in the last place (same sign, finite).
int64_t UlpDistance(double a, double b) {
  const int64_t ia = static_cast<int64_t>(std::bit_cast<uint64_t>(a));
  const int64_t ib = static_cast<int64_t>(std::bit_cast<uint64_t>(b));
  return ia > ib ? ia - ib : ib - ia;
}

// The amplitude a sine of f Hz keeps through the filter, in dB: the peak over the last
// whole second of eight, the filter's start long past.
double GainDb(int rate, double f) {
  TDcBlocker filter(1, rate);
  const int frames = 8 * rate;
  std::vector<float> x(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double phase = 2.0 * std::numbers::pi * f * i / rate;
    x[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(phase));
  }
  float* channels[1] = {x.data()};
  filter.Process(channels, frames);
  double peak = 0.0;
  for (int i = frames - rate; i < frames; ++i) {
    peak = std::fmax(peak, std::fabs(static_cast<double>(x[static_cast<size_t>(i)])));
  }
  return 20.0 * std::log10(peak / 0.5);
}

TEST(DcBlocker, SeriesAgreeWithTheCLibrary) {
  std::vector<double> angles = {std::numbers::pi / 8.0, 3.0 * std::numbers::pi / 8.0, 1.25, -0.5};
  for (const int rate : {40, 41, 8000, 22050, 44100, 48000, 88200, 96000, 192000, 384000, 768000}) {
    angles.push_back(2.0 * std::numbers::pi * TDcBlocker::kCornerHz / rate);
  }
  for (const double x : angles) {
    double sine = 0.0;
    double cosine = 0.0;
    TDcBlocker::SineCosine(x, &sine, &cosine);
    EXPECT_LE(UlpDistance(sine, std::sin(x)), 2) << x;
    EXPECT_LE(UlpDistance(cosine, std::cos(x)), 2) << x;
  }
}

TEST(DcBlocker, ResponseAsStated) {
  struct TPoint {
    double hz;
    double db;
    double tolerance;
  };
  const TPoint points[] = {{1.0, -56.0, 0.5},  {2.5, -24.0, 0.5},       {4.0, -8.4, 0.05},
                           {5.0, -3.01, 0.02}, {20.0, -0.0001, 0.0005}, {100.0, 0.0, 0.0005}};
  for (const int rate : {44100, 48000, 192000}) {
    for (const TPoint& p : points) {
      EXPECT_NEAR(GainDb(rate, p.hz), p.db, p.tolerance) << p.hz << " Hz at " << rate;
    }
    // DC: a constant settles to nothing.
    TDcBlocker filter(1, rate);
    std::vector<float> dc(static_cast<size_t>(2 * rate), 0.75f);
    float* channels[1] = {dc.data()};
    filter.Process(channels, 2 * rate);
    EXPECT_LT(std::fabs(dc.back()), 1e-6f) << rate;
  }
}

TEST(DcBlocker, StreamIsTheSameInBlocksInPlaceAndAfterReset) {
  const int rate = 48000;
  const int frames = 3000;
  std::vector<float> left(frames);
  std::vector<float> right(frames);
  for (int i = 0; i < frames; ++i) {
    left[static_cast<size_t>(i)] = static_cast<float>(0.3 + 0.5 * std::sin(0.01 * i));
    right[static_cast<size_t>(i)] = static_cast<float>(-0.2 + 0.4 * std::sin(0.003 * i * i));
  }
  // In one go, into other buffers.
  std::vector<float> outLeft(frames);
  std::vector<float> outRight(frames);
  {
    TDcBlocker filter(2, rate);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    filter.Process(in, out, frames);
  }
  // In place, in uneven blocks, after a stretch of other audio and a Reset.
  TDcBlocker filter(2, rate);
  std::vector<float> junkLeft(frames, 1.0f);
  std::vector<float> junkRight(frames, -1.0f);
  float* junk[2] = {junkLeft.data(), junkRight.data()};
  filter.Process(junk, 777);
  filter.Reset();
  std::vector<float> l = left;
  std::vector<float> r = right;
  for (int done = 0, block = 1; done < frames; done += block, block = block * 3 + 1) {
    const int n = std::min(block, frames - done);
    float* channels[2] = {l.data() + done, r.data() + done};
    filter.Process(channels, n);
  }
  for (int i = 0; i < frames; ++i) {
    ASSERT_EQ(std::bit_cast<uint32_t>(l[static_cast<size_t>(i)]),
              std::bit_cast<uint32_t>(outLeft[static_cast<size_t>(i)]))
        << "left " << i;
    ASSERT_EQ(std::bit_cast<uint32_t>(r[static_cast<size_t>(i)]),
              std::bit_cast<uint32_t>(outRight[static_cast<size_t>(i)]))
        << "right " << i;
  }
}

}  // namespace
