// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The interpolators that read the peak between samples, as the true-peak mode of the
// engine uses them:
//  - the 48-tap, 4-phase filter of the loudness recommendation (12 taps a phase,
//    coefficients multiples of 2^-13, summed in float);
//  - the Hann-windowed 49-tap sinc of libebur128, the meter the command-line tool reports
//    (summed in double, then rounded to float, as that library does); libebur128
//    interpolates by 4 below 96000 samples per second, by 2 below 192000 and not at all
//    from there on;
//  - a long 8x filter (32 taps a phase: the sinc under a Kaiser window of beta 9 over
//    +-16 samples, each phase summing to 1; in float), the interpolation that meters
//    resampling to 192 kHz with libswresample's default filter (ffmpeg's ebur128) use:
//    the 4x filters read up to about 0.3 dB under them on music.
//
// A reading belongs to the interval from sample m to m + 1 and reads the window of samples
// m - 15 .. m + 16 (the long filter's reach). Every reading is plain, fixed-order IEEE
// arithmetic: the same bits on every compiler and target.
namespace hg::truepeak {

// The window the detectors use: samples after m (and one fewer before it).
inline constexpr int32_t kMaxAfter = 16;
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

// The long filter's phases k = 1..7 at m + k/8; tap t reads sample m + 16 - t.
inline constexpr int32_t kLongTaps = 32;
extern const float kLongPhases[7][kLongTaps];

// Which readings a rate gets and the window they need.
struct TDetectorSet {
  int32_t sincFactor;  // libebur128's factor at this rate: 4, 2 or 1 (no interpolation)
  int32_t after;       // kMaxAfter
  int32_t before;      // after - 1
};
TDetectorSet DetectorSetFor(int32_t sampleRate);

// The largest reading that exceeds `ceiling` in magnitude among the interval's readings
// and the sample m itself, as the magnitude and the reading's place: which (0..3 the
// filter's phases, 4..6 libebur128's, 7 the sample, 8..14 the long filter's), or -1 with
// 0.0 when none exceeds it.
// window[i] holds sample m - set.before + i, i from 0 to set.before + set.after.
struct TOverReading {
  float magnitude;
  int32_t which;
};
TOverReading WorstOver(const TDetectorSet& set, const float* window, float ceiling);

// The largest magnitude among the 4x readings of the interval (the recommendation's and
// libebur128's; not the sample); NaN readings are passed over.
float LargestReading(const TDetectorSet& set, const float* window);

// Readings 0..kReadings - 1 (which as in TOverReading; 7 gives the sample).
inline constexpr int32_t kReadings = 15;
// One reading (which as in TOverReading), exactly as WorstOver computes it.
float Reading(const TDetectorSet& set, const float* window, int32_t which);

// Whether the rate's set takes reading `which`.
bool Takes(const TDetectorSet& set, int32_t which);
// The coefficient that reading `which` gives window[i] (0.0 where it gives none).
double Coefficient(const TDetectorSet& set, int32_t which, int32_t i);

}  // namespace hg::truepeak
