// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <vector>

class TLoudnessMeter;

// Measures a limited stream against its input, frame by frame in aligned pairs: the
// sample peaks, the gain reduction and, for the plot, envelopes per time column.
// Gain reduction is counted against the gain every sample gets when nothing is limited
// (input gain times ceiling), so 0 dB means "passed at the nominal gain".
//   peakIn, peakOut      : largest |sample| of the input (before gain) and the output
//   smallestRatio        : least |out| / (|in| x nominalGain) seen, 1.0 when none
//   reducedFrames        : frames in which some channel is reduced by more than 0.01 dB
//   columns              : per time column, min/max of input x gain and of output, and
//                          the column's smallest and summed ratio; 'filled' once a finite
//                          sample landed; 'nonFinite' counts the NaN and infinite samples
//                          (of the input, the gained input or the output), which take no
//                          part in any figure
//   nonFinite, firstNonFinite : those samples in all, and the frame of the first (-1: none)
//   inputLoudness, outputLoudness : when attached, measure the input (the loudness meter
//                          applies the gain) and the output of every pair added
class TLevelMeter {
 public:
  struct TColumn {
    float inMin = 0.0f, inMax = 0.0f, outMin = 0.0f, outMax = 0.0f;
    double smallestRatio = 1.0;
    double ratioSum = 0.0;  // sum of the frames' ratios, for the column's mean
    int64_t frameCount = 0;
    int64_t nonFinite = 0;
    bool filled = false;
  };

  // columnCount columns spread over expectedFrames frames (frames beyond land in the last).
  TLevelMeter(int channels, float inputGain, float nominalGain, int64_t expectedFrames,
              int columnCount);

  // Feeds every pair added from now on to these loudness meters as well (either may be
  // null): the input one is to be built with the input gain, the output one without.
  void AttachLoudness(TLoudnessMeter* input, TLoudnessMeter* output);

  // Adds count aligned frames: in[c][i] is the input and out[c][i] the output of frame i.
  void Add(const float* const* in, const float* const* out, int count);

  int64_t Frames() const { return frames_; }
  float PeakIn() const { return peakIn_; }
  float PeakOut() const { return peakOut_; }
  // Largest gain reduction in dB (0 or more).
  double MaxReductionDb() const;
  // Share of frames reduced by more than 0.01 dB, 0 to 1.
  double ReducedShare() const;
  int64_t NonFinite() const { return nonFinite_; }
  int64_t FirstNonFinite() const { return firstNonFinite_; }
  const std::vector<TColumn>& Columns() const { return columns_; }

 private:
  int channels_;
  float inputGain_;
  float nominalGain_;
  int64_t expectedFrames_;
  int64_t frames_ = 0;
  int64_t reducedFrames_ = 0;
  float peakIn_ = 0.0f;
  float peakOut_ = 0.0f;
  double smallestRatio_ = 1.0;
  int64_t nonFinite_ = 0;
  int64_t firstNonFinite_ = -1;
  std::vector<TColumn> columns_;
  TLoudnessMeter* inputLoudness_ = nullptr;
  TLoudnessMeter* outputLoudness_ = nullptr;
};
