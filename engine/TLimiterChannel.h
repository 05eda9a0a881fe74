#pragma once

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

#include "ExactMath.h"
#include "TLimiterProgram.h"

// The value of a delay-line cell that has not yet received a sample. Such a cell is
// output as 0.0 and not counted as held; an input of exactly FLT_MAX looks the same.
inline constexpr float EmptyMark = FLT_MAX;

// The outcome of a finished half-wave: the factor its gain pass multiplies the cells by
// (exactly 1.0 when no cell is to be scaled), or silence (hg::IsSilenced): the pass
// writes +0.0 into the same cells instead, and factor is 0.0.
struct THalfWaveGain {
  float factor;
  bool silence;
};

// One channel's delay line of N cells and its gain state. Created in place by OnStart,
// used through a pointer, never copied or moved (prevPos may point at prevSeed).
//   ringBegin, ringEnd : the ring of ringSize = N cells, owned; ringEnd = ringBegin + N
//   writePos      : the cell that takes the next input; right after an advance it also
//                   holds the oldest sample, the one output next
//   prevPos       : the cell of the most recent input (prevSeed before the first one)
//   gainPos, gainEnd : cursor and stop cell of the gain pass, meaningful while it runs
//   prevSeed      : what the first input is compared with; set when the engine primes
//   halfWavePeak  : largest |x| of the raw input of the half-wave under way
//   envelope      : level the limiting works from (1.0 = no reduction); also the level
//                   a half-wave must exceed to count as an attack. Always 1.0 when idle
//   releaseCount  : half-waves finished since the last attack; wraps on overflow
//   halfWaveStart : cell of the first sample of the half-wave under way, or null
//                   before the first zero crossing
//   attackLog     : natural logarithm of the level of the last attack
//   releasing     : 1.0 while a release is under way, else 0.0
class TLimiterChannel {
 public:
  // Cells allocated after ringEnd, never part of the ring: vector loops may load and
  // store back, unchanged, up to this many cells past a span that ends at ringEnd.
  static constexpr uint32_t kSpareCells = 8;

  float* ringBegin;
  float* writePos;
  float* prevPos;
  float* ringEnd;
  float* gainPos;
  float* gainEnd;
  float prevSeed;
  int32_t ringSize;
  float halfWavePeak;
  float envelope;
  int32_t releaseCount;
  float* halfWaveStart;
  float attackLog;
  float releasing;
  // Samples still to be output of which one may read a cell holding EmptyMark: the
  // block-wise loop tests its outputs for the mark only while this is above zero. Set
  // to N by a new ring (no cell written yet), by an input of EmptyMark's value and by a
  // gain pass whose factor lies outside 0..1 (the only ones that can scale a cell onto
  // it); every cell is output within N samples.
  int32_t markHorizon;

  // Allocates a ring of ringCells cells, all EmptyMark. Throws std::bad_alloc when the
  // ring cannot be allocated (ringCells below 1 included); called only by OnStart.
  explicit TLimiterChannel(int32_t ringCells);
  ~TLimiterChannel();
  TLimiterChannel(const TLimiterChannel&) = delete;
  TLimiterChannel& operator=(const TLimiterChannel&) = delete;

  // Input samples in the ring not yet output: the count stored while filling, then
  // N - 1 for good. A linear scan; for host queries and the drain, not the audio path.
  int32_t NumSamplesHeld() const;

  // Ends the half-wave under way at a zero crossing whose new first sample lies in
  // cell crossing: computes its gain from its peak, the settings and the release state
  // and multiplies it into the half-wave's cells, or silences them (see
  // THalfWaveGain). Requires halfWaveStart != null.
  void FinishHalfWave(const TLimiterProgram& settings, float* crossing);

  // The two halves of FinishHalfWave. HalfWaveGain updates the gain state for a
  // half-wave of the given peak (FinishHalfWave passes halfWavePeak) and returns its
  // gain; inline, since the block-wise loop calls it for every half-wave. GainPass
  // multiplies the cells from `from` up to `to` (wrapping at ringEnd; the whole ring
  // when the two are equal) by g; SilencePass writes +0.0 into the same cells. The
  // block-wise loop runs its passes later than the half-waves' ends, where no cell they
  // cover is read or written in between, and with its own vector loop.
  THalfWaveGain HalfWaveGain(const TLimiterProgram& settings, float peak);
  void GainPass(float* from, float* to, float g);
  void SilencePass(float* from, float* to);
};

namespace hg {

// Whether a finished half-wave is silenced rather than limited: its peak or its level
// (input gain x peak) is infinite. Such a level would make the envelope infinite and
// every later gain 0.0 for good, and an infinite cell scaled by any gain stays infinite
// or, by 0.0, becomes a NaN; so the half-wave's cells become +0.0 and its gain state is
// left alone. A NaN never raises a peak, so it never comes here.
inline bool IsSilenced(float peak, float level) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  return peak == kInfinity || level == kInfinity || level == -kInfinity;
}

// The next float toward zero: a finite non-zero value one unit in the last place smaller
// in magnitude (an infinity becomes FLT_MAX). Zero and NaN are returned unchanged.
inline float NextTowardZero(float g) {
  if (g == 0.0f || g != g) {
    return g;
  }
  return std::bit_cast<float>(std::bit_cast<uint32_t>(g) - 1u);
}

}  // namespace hg

inline THalfWaveGain TLimiterChannel::HalfWaveGain(const TLimiterProgram& settings,
                                                   float peak) {
  const float inputGain = LoadSetting(settings.inputGain);
  const float level = inputGain * peak;
  if (hg::IsSilenced(peak, level)) {
    return {0.0f, true};
  }
  float from;
  if (level > envelope) {
    envelope = envelope * 0.5f + level * 0.5f;
    releaseCount = 0;
    releasing = 1.0f;
    attackLog = static_cast<float>(hg::ExactLog(level));
    from = envelope;
  } else {
    releaseCount = static_cast<int32_t>(static_cast<uint32_t>(releaseCount) + 1u);
    if (releasing != 0.0f) {
      const float denominator =
          LoadSetting(settings.softness) * static_cast<float>(releaseCount) + 1.0f;
      const float exponent = attackLog / denominator;
      const double r = hg::ExactExp(static_cast<double>(exponent));
      envelope = static_cast<float>(r);
      if (r - 1.0 < 0.005 && r - 1.0 > -0.005) {
        envelope = 1.0f;
        releasing = 0.0f;
      }
      from = envelope;
    } else {
      from = 1.0f;
    }
  }
  if (level > from) {
    from = level;
  }
  if (!(from > 0.00001f)) {
    return {1.0f, false};
  }
  const float ceiling = LoadSetting(settings.outCeiling);
  float g = (inputGain * ceiling) / from;
  if (peak * g > ceiling) {
    g = ceiling / peak;
    if (peak * g > ceiling) {
      g = hg::NextTowardZero(g);
    }
  }
  return {g, false};
}

