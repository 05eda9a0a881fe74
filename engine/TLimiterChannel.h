// SPDX-License-Identifier: MIT
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "EmptyMark.h"
#include "ExactMath.h"
#include "ReleaseLevel.h"
#include "TLimiterProgram.h"

namespace hg::block {
class TEndedHalfWaves;
}

// The outcome of a finished half-wave: the factor its gain pass multiplies the cells by
// (exactly 1.0 when no cell is to be scaled), or silence (hg::IsSilenced): the pass
// writes +0.0 into the same cells instead, and factor is 0.0.
struct THalfWaveGain {
  float factor;
  bool silence;
};

// What a block changes in a channel: the ring positions, the half-wave under way and the
// gain state. The block-wise loop copies it into its locals and stores it back at the end.
//   writePos      : the cell that takes the next input; right after an advance it also
//                   holds the oldest sample, the one output next
//   prevPos       : the cell of the most recent input (the channel's prevSeed before the
//                   first one)
//   gainPos, gainEnd : cursor and stop cell of the last gain pass (its end once it ran)
//   halfWavePeak  : largest |x| of the raw input of the half-wave under way
//   envelope      : level the limiting works from (1.0 = no reduction); also the level
//                   a half-wave must exceed to count as an attack. Always 1.0 when idle
//   releaseCount  : half-waves finished since the last attack; wraps on overflow
//   halfWaveStart : cell of the first sample of the half-wave under way, or null
//                   before the first zero crossing
//   attackLog     : natural logarithm of the level of the last attack
//   releasing     : 1.0 while a release is under way, else 0.0
//   markHorizon   : outputs still to come that may read a cell holding EmptyMark
//                   (TMarkHorizon): the block-wise loop tests its outputs for the mark
//                   only while one may
//   deepestLevel  : the largest level a half-wave's gain was worked out from since the
//                   last TLimiter::TakeDeepestLevel, 1.0 when none was reduced (a
//                   half-wave's gain relative to an unlimited one is 1 / that level).
//                   Kept for gain-reduction meters; the audio never depends on it
//   silentRun     : consecutive inputs of exactly zero (either sign) up to the latest,
//                   counted up to N. At the N-th the ring holds nothing but zeros and
//                   the channel starts afresh (StartAfresh); the next input that is not
//                   zero is then compared with its own negation, as a first input after
//                   OnStart is, so it begins a half-wave unless it is a NaN
struct TChannelState {
  float* writePos;
  float* prevPos;
  float* gainPos;
  float* gainEnd;
  float halfWavePeak;
  float envelope;
  int32_t releaseCount;
  float* halfWaveStart;
  float attackLog;
  float releasing;
  TMarkHorizon markHorizon;
  float deepestLevel;
  int32_t silentRun;

  // The half-wave and gain state of a new channel: no half-wave under way, no release,
  // envelope 1.0. What a full ring of silence leaves (see silentRun): nothing of the
  // audio before it is left to output, so no reduction is held over it.
  void StartAfresh() {
    halfWavePeak = 0.0f;
    envelope = 1.0f;
    releaseCount = 0;
    halfWaveStart = nullptr;
    attackLog = 0.0f;
    releasing = 0.0f;
  }

  // Updates the gain state for a finished half-wave of the given peak and returns its
  // gain (EnvelopeStep, then hg::GainFactor), or silence with the state left alone.
  THalfWaveGain HalfWaveGain(const TLimiterProgram& settings, float peak);

  // The gain state's step for a finished, not silenced half-wave of level
  // inputGain x peak: an attack (the level above the envelope) or a release step.
  // Returns the level its gain works from. logOf(level) gives hg::ExactLog(level) as a
  // float, releaseLevel(count) gives hg::ReleaseLevel(attackLog, softness, count): the
  // sample step computes them on the spot, the block-wise loop looks up values it
  // worked out ahead.
  template <typename LogOf, typename ReleaseLevelOf>
  float EnvelopeStep(float level, LogOf&& logOf, ReleaseLevelOf&& releaseLevel);
};

// A channel's ring of cells as the loops see it, taken by value: the view itself never
// changes, while the cells it designates are written through it (the input, a gain pass).
//   begin, end : the cells, end = begin + size; size = N
struct TRing {
  float* begin;
  float* end;
  int32_t size;

  // The cell after cell, wrapping from the last to the first.
  float* Next(float* cell) const { return cell + 1 == end ? begin : cell + 1; }

  // Ends state's half-wave under way at a zero crossing whose new first sample lies in
  // cell crossing: computes its gain from its peak, the settings and the release state
  // and multiplies it into the half-wave's cells, or silences them (see THalfWaveGain).
  // Returns the gain. Requires state.halfWaveStart != null.
  THalfWaveGain FinishHalfWave(TChannelState& state, const TLimiterProgram& settings,
                               float* crossing) const;

  // Multiplies the cells from `from` up to `to` (wrapping at end; the whole ring when the
  // two are equal) by g, the way a finished half-wave's gain is applied; records the
  // pass in state's gainPos and gainEnd.
  void GainPass(TChannelState& state, float* from, float* to, float g) const;
  // The same cells set to +0.0: the pass of a silenced half-wave.
  void SilencePass(TChannelState& state, float* from, float* to) const;
};

// One channel's delay line of N cells and its state. Created in place by OnStart, used
// through a pointer, never copied or moved (prevPos may point at prevSeed).
//   ringBegin, ringEnd : the ring of ringSize = N cells, owned; ringEnd = ringBegin + N,
//                   followed by kSpareCells cells that are not part of the ring
//   prevSeed      : what the first input is compared with; set when the engine primes
//   pairList      : the list of ended half-waves of this channel's stretches when it goes
//                   with the other channel of a stereo pair (ProcessChannelPairBlock),
//                   owned; allocated here, so that the audio thread's stack holds none,
//                   and empty between blocks. Null where the block-wise loop is built
//                   without it
//   pairWait      : first channel of a stereo pair only: blocks to go one channel after
//                   the other before the inputs are looked at for going together again
//                   (0: together, as the last pair block ended half-waves densely).
//                   Speed only
class TLimiterChannel : public TChannelState {
 public:
  // Cells allocated after ringEnd, never part of the ring: vector loops may load and
  // store back, unchanged, up to this many cells past a span that ends at ringEnd.
  static constexpr uint32_t kSpareCells = 8;

  float* ringBegin;
  float* ringEnd;
  float prevSeed;
  int32_t ringSize;
  hg::block::TEndedHalfWaves* pairList;
  int32_t pairWait;

  // Allocates a ring of ringCells cells, all EmptyMark, and the pair's list. Throws
  // std::bad_alloc when they cannot be allocated (ringCells below 1 included); called
  // only by OnStart.
  explicit TLimiterChannel(int32_t ringCells);
  ~TLimiterChannel();
  TLimiterChannel(const TLimiterChannel&) = delete;
  TLimiterChannel& operator=(const TLimiterChannel&) = delete;

  // Input samples in the ring not yet output: the count stored while filling, then
  // N - 1 for good. A linear scan; for host queries and the drain, not the audio path.
  int32_t NumSamplesHeld() const;

  // Puts the channel back in the state of a new ring (every cell empty, no half-wave
  // under way, envelope 1.0) without allocating; for a restart on the audio thread.
  void Clear();

  // The ring's cells, for the loops that walk them (see TRing).
  TRing Ring() const { return TRing{ringBegin, ringEnd, ringSize}; }

  // Ends the channel's half-wave under way at a zero crossing whose new first sample
  // lies in cell crossing (TRing::FinishHalfWave on the channel's own state).
  void FinishHalfWave(const TLimiterProgram& settings, float* crossing) {
    Ring().FinishHalfWave(*this, settings, crossing);
  }
};

namespace hg {

// Whether a finished half-wave is silenced rather than limited: its peak or its level
// (input gain x peak) is infinite. Such a level would make the envelope infinite and
// every later gain 0.0 for good, and an infinite cell scaled by any gain stays infinite
// or, by 0.0, becomes a NaN; so the half-wave's cells become +0.0 and its gain state is
// left alone. A NaN never raises a peak, so it never comes here.
inline bool IsSilenced(float peak, float level) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  // One comparison on the way of every finite level (a finite level has a finite peak);
  // past it, a level that is not a NaN is infinite, and a NaN level (from an input gain
  // of 0 or NaN) silences only an infinite peak.
  return !(std::fabs(level) < kInfinity) && (level == level || peak == kInfinity);
}

// The next float toward zero: a finite non-zero value one unit in the last place smaller
// in magnitude (an infinity becomes FLT_MAX). Zero and NaN are returned unchanged.
inline float NextTowardZero(float g) {
  if (g == 0.0f || g != g) {
    return g;
  }
  return std::bit_cast<float>(std::bit_cast<uint32_t>(g) - 1u);
}

// The gain factor of a half-wave of the given peak limited from level `from`: the
// ceiling over from (input gain included), brought down to ceiling / peak, or one unit
// below it, where the peak would come out above the ceiling; 1.0 for a level of 1e-5 or
// less (or NaN).
inline float GainFactor(float inputGain, float ceiling, float from, float peak) {
  if (!(from > 0.00001f)) {
    return 1.0f;
  }
  float g = (inputGain * ceiling) / from;
  if (peak * g > ceiling) {
    g = ceiling / peak;
    if (peak * g > ceiling) {
      g = NextTowardZero(g);
    }
  }
  return g;
}

}  // namespace hg

template <typename LogOf, typename ReleaseLevelOf>
inline float TChannelState::EnvelopeStep(float level, LogOf&& logOf,
                                         ReleaseLevelOf&& releaseLevel) {
  float from;
  if (level > envelope) {
    envelope = envelope * 0.5f + level * 0.5f;
    releaseCount = 0;
    releasing = 1.0f;
    attackLog = logOf(level);
    from = envelope;
  } else {
    releaseCount = static_cast<int32_t>(static_cast<uint32_t>(releaseCount) + 1u);
    if (releasing != 0.0f) {
      const double r = releaseLevel(releaseCount);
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
  // For a gain-reduction meter: one compare per finished half-wave.
  if (from > deepestLevel) {
    deepestLevel = from;
  }
  return from;
}

inline THalfWaveGain TChannelState::HalfWaveGain(const TLimiterProgram& settings, float peak) {
  const float inputGain = LoadSetting(settings.inputGain);
  const float level = inputGain * peak;
  if (hg::IsSilenced(peak, level)) {
    return {0.0f, true};
  }
  const float softness = LoadSetting(settings.softness);
  const float from = EnvelopeStep(
      level, [](float l) { return hg::ExactLogOfLevel(l); },
      [&](int32_t count) { return hg::ReleaseLevel(attackLog, softness, count); });
  return {hg::GainFactor(inputGain, LoadSetting(settings.outCeiling), from, peak), false};
}
