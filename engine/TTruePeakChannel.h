// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "TLimiterChannel.h"
#include "TLimiterProgram.h"
#include "TruePeakDetectors.h"

// The true-peak mode of one channel: the same delay line, half-waves and gain state as
// the sample-peak limiting (TLimiterChannel), with two additions, so that neither an
// output sample nor a reading of the interpolators (TruePeakDetectors.h) on the output
// exceeds the ceiling.
//
// 1. The half-wave's own bound. A half-wave's true peak is the largest of its samples'
//    magnitudes and of the raw input's 4x readings over its span, the intervals at both of
//    its crossings included; its gain is brought down to ceiling / true peak where the
//    sample peak alone would allow more. The envelope (attack and release) still follows
//    the sample peaks: driven by the true peaks it would hold the following half-waves
//    lower too, at several times the loudness. The readings need `after` samples past the
//    crossing, so the half-waves are found by a head that runs `after` samples (16) behind
//    the input (the delay line's length and the latency stay what they are).
// 2. Check and rescale. Once every sample of a reading's window lies in finished
//    half-waves (or is 0.0), the reading is taken on the ring's cells, that is on the
//    output with the gains decided; across a crossing two gains meet and the reading can
//    still be over. A reading above the ceiling scales the newest half-wave of its window
//    that contributes to it, by the factor that brings the reading to the ceiling; where
//    that half-wave cannot do it alone (its share has the other sign, or the rest is over
//    by itself), the half-waves whose shares have the reading's sign are scaled by one
//    factor. The scaled neighbourhood is read again, for at most kRounds rounds. Where a
//    reading is still over then, a last step: from the start of a half-wave in or before
//    its window on, every finished half-wave is scaled by one factor, chosen so that each
//    reading wholly within them keeps the sum of |coefficient| x |sample| within the
//    ceiling (a bound that no later downward scaling can break) and each reading across
//    the start stays within it; the start is the latest one (of at most kBoundSplits)
//    where such a factor exists. Factors only ever lower a half-wave, so the output
//    samples stay within the ceiling as well.
//
// A half-wave is scaled only in cells not yet output; one longer than the delay line less
// the head's lag keeps its earlier cells as they left (as in the sample-peak mode, where
// such a half-wave is limited only in its last cells).
//
// State, in absolute sample numbers (taken counts every sample stored):
//   raw          : the last kRawCells raw inputs (the ring's cells of finished
//                  half-waves are scaled), indexed by number & (kRawCells - 1)
//   hwStart      : first sample of the half-wave under way at the head, -1 before the first
//   hwPeak, hwTop: its largest sample magnitude and raw reading so far
//   prevTop      : the raw reading of the interval ending at the head's sample
//   firstLive    : the first non-zero sample of the half-wave under way, -1 while none
//   checkPos     : the next interval to read on the output
//   owner        : for each ring cell of a finished half-wave, the number of its half-wave
//   spanStart, spanEnd : the cells of each finished half-wave still held (by number mod
//                  records); factor and touched gather a round's factors
// Everything is allocated by the constructor; Step allocates nothing.
class TTruePeakChannel {
 public:
  static constexpr int32_t kRounds = 16;
  static constexpr int32_t kBoundSplits = 64;
  static constexpr int32_t kRawCells = 64;
  // Rings shorter than this cannot hold the head's lag and a reading's window.
  static constexpr int32_t kMinRing = 128;

  // Throws std::bad_alloc when the storage cannot be allocated or the ring is shorter
  // than kMinRing; called only by TLimiter::OnStart.
  TTruePeakChannel(int32_t ringCells, int32_t sampleRate);
  ~TTruePeakChannel();
  TTruePeakChannel(const TTruePeakChannel&) = delete;
  TTruePeakChannel& operator=(const TTruePeakChannel&) = delete;

  // Back to the state of a new channel; with TLimiterChannel::Clear, for a restart.
  void Clear();

  // One sample of the channel's delay line in the true-peak mode: stores x, moves the head,
  // finishes, checks and rescales half-waves, and returns the output sample. Audio thread.
  float Step(TLimiterChannel& ch, const TLimiterProgram& settings, float x);

 private:
  void HeadStep(TLimiterChannel& ch, const TLimiterProgram& settings, int64_t h);
  void Finish(TLimiterChannel& ch, const TLimiterProgram& settings, int64_t end, float samplePeak,
              float truePeak);
  void CheckRange(TLimiterChannel& ch, const TLimiterProgram& settings, int64_t from, int64_t to);
  void Constrain(int64_t m, float reading, double target);
  void FinalBound(TLimiterChannel& ch, int64_t from, int64_t to, double target);
  void Allowance(const TLimiterChannel& ch, int64_t m, int64_t split, double target, double* low,
                 double* high) const;
  int64_t IdOf(int64_t j) const;
  void Pend(int64_t id, double f);
  int64_t ApplyPending(TLimiterChannel& ch);
  void FetchWindow(const TLimiterChannel& ch, int64_t m, float* window) const;
  float* Cell(const TLimiterChannel& ch, int64_t j) const;

  hg::truepeak::TDetectorSet set_;
  int32_t ringSize_;
  int32_t records_;
  int64_t taken_;
  int64_t firstHeld_;
  float raw_[kRawCells];
  int64_t hwStart_;
  float hwPeak_;
  float hwTop_;
  float prevTop_;
  int64_t firstLive_;
  int64_t checkPos_;
  int64_t nextId_;
  int64_t* owner_;
  int64_t* spanStart_;
  int64_t* spanEnd_;
  double* factor_;
  int64_t* touched_;
  int32_t touchedCount_;
};
