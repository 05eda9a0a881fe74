// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The two 4x interpolators that read the peak between samples, as the true-peak mode of
// the engine uses them: both the 48-tap, 4-phase filter of the loudness recommendation
// (12 taps a phase, coefficients multiples of 2^-13, summed in float) and the Hann-windowed
// 49-tap sinc of libebur128, the meter the command-line tool reports (summed in double,
// then rounded to float, as that library does). libebur128 interpolates by 4 below 96000
// samples per second, by 2 below 192000 and not at all from there on.
//
// A reading belongs to the interval from sample m to m + 1 and reads the window of samples
// m - kBefore .. m + kAfter (kBefore = kAfter - 1); the wider libebur128 filter at 2x sets
// the window from 96000 samples per second on. Every reading is plain, fixed-order IEEE
// arithmetic: the same bits on every compiler and target.
namespace hg::truepeak {

// The widest window the two detectors use: samples after m, and before it.
inline constexpr int32_t kMaxAfter = 12;
inline constexpr int32_t kMaxWindow = 2 * kMaxAfter;

// The filter's four phases, tap k reading sample m + 6 - k; the values lie at m + 1/8,
// 3/8, 5/8 and 7/8.
inline constexpr int32_t kFilterTaps = 12;
extern const float kFilterPhases[4][kFilterTaps];

// libebur128's phases with a coefficient; tap k reads sample m + after - k.
//   4x (after 6): phases 1..3 at m + 1/4, 1/2, 3/4, 12 taps each
//   2x (after 12): phase 1 at m + 1/2, 24 taps
extern const double kSinc4Phases[3][12];
extern const double kSinc2Phase[24];

// Which readings a rate gets and the window they need.
struct TDetectorSet {
  int32_t sincFactor;  // libebur128's factor at this rate: 4, 2 or 1 (no interpolation)
  int32_t after;       // kAfter: 6, or 12 with the 2x filter
  int32_t before;      // after - 1
};
TDetectorSet DetectorSetFor(int32_t sampleRate);

// The largest reading that exceeds `ceiling` in magnitude among the interval's readings
// and the sample m itself, as the magnitude and the reading's place: which (0..3 the
// filter's phases, 4..6 libebur128's; 7 the sample), or -1 with 0.0 when none exceeds it.
// window[i] holds sample m - set.before + i, i from 0 to set.before + set.after.
struct TOverReading {
  float magnitude;
  int32_t which;
};
TOverReading WorstOver(const TDetectorSet& set, const float* window, float ceiling);

// The largest magnitude among all the interval's readings (not the sample); NaN readings
// are passed over.
float LargestReading(const TDetectorSet& set, const float* window);

// One reading (which as in TOverReading, not 7), exactly as WorstOver computes it.
float Reading(const TDetectorSet& set, const float* window, int32_t which);

// The coefficient that reading `which` gives window[i] (0.0 where it gives none).
double Coefficient(const TDetectorSet& set, int32_t which, int32_t i);

}  // namespace hg::truepeak
