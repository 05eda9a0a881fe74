// SPDX-License-Identifier: MIT
// The block-wise loop's list of ended half-waves, settled together (see the legend of
// TEndedHalfWaves), with the release levels it works out ahead and the vector passes.
#pragma once

#include <bit>
#include <cstdint>
#include <limits>

#include "BlockConfig.h"
#include "EmptyMark.h"
#include "LaneSteps.h"
#include "ReleaseLevel.h"
#include "TLimiterChannel.h"
#include "TLimiterProgram.h"

#if HG_BLOCK_SSE2
namespace hg::block {

// The last group of a gain pass loads and stores back, unchanged, up to kGroup cells
// after its end; a pass that ends at ringEnd does so in the spare cells.
static_assert(TLimiterChannel::kSpareCells >= static_cast<uint32_t>(kGroup),
              "the vector gain pass runs up to a group past ringEnd");

// The pass of one half-wave (TRing::GainPass) in vector steps.
inline void RunPass(TRing ring, TChannelState& at, float* from, float* to, float g) {
  const __m128 gain = _mm_set1_ps(g);
  at.gainEnd = to;
  if (from >= to) {
    ScaleCells(from, ring.end, gain);
    from = ring.begin;
  }
  ScaleCells(from, to, gain);
  at.gainPos = to;
}

// Release levels worked out ahead. The level of a release step depends only on the
// attack's logarithm, the softness and the step's count, not on the envelope before it;
// so four of them (ReleaseLevelsOfFour), or eight where the processor has AVX2
// (ReleaseLevelsOfEight, hg::WideReleaseLevels), are computed together (independent of
// one another, the processor overlaps them) when the envelope's chain first asks for
// one, instead of one at a time on that chain. An attack changes the logarithm and the
// next request starts anew. The last two half-waves of a list can use two levels at
// most, so their requests, when not held, are worked out alone (hg::ReleaseLevel
// itself): material with few half-waves, settled one or two at a time, does not pay for
// four.
class TReleaseLevels {
 public:
  explicit TReleaseLevels(float softness) : softness_(softness) {}
  // hg::ReleaseLevel(attackLog, softness, count); ahead: whether two or more later
  // half-waves of the list may ask for the next levels.
  double At(float attackLog, int32_t count, bool ahead) {
    uint32_t j = static_cast<uint32_t>(count) - static_cast<uint32_t>(first_);
    if (j >= held_ || std::bit_cast<uint32_t>(attackLog) != attackLogBits_) {
      if (!ahead) {
        return ReleaseLevel(attackLog, softness_, count);
      }
      held_ = Fill(attackLog, count);
      first_ = count;
      attackLogBits_ = std::bit_cast<uint32_t>(attackLog);
      j = 0;
    }
    HG_BLOCK_CHECK(std::bit_cast<uint64_t>(levels_[j]) ==
                       std::bit_cast<uint64_t>(ReleaseLevel(attackLog, softness_, count)),
                   "a release level worked out ahead is hg::ReleaseLevel's");
    return levels_[j];
  }

 private:
  // The levels from count on into levels_; returns how many.
  uint32_t Fill(float attackLog, int32_t count) {
#if HG_WIDE_LANES
    if (WideReleaseLevels()) {
      ReleaseLevelsOfEight(attackLog, softness_, count, levels_);
      return 8;
    }
#endif
    ReleaseLevelsOfFour(attackLog, softness_, count, levels_);
    return 4;
  }
  const float softness_;
  double levels_[8];
  int32_t first_ = 0;
  uint32_t attackLogBits_ = 0;
  uint32_t held_ = 0;  // levels_ holds the levels of counts first_ to first_ + held_ - 1
};

// Half-waves that have ended in a stretch but whose gains are still to be worked out and
// applied.
//
// The waiting rule. A half-wave may wait from its end until the list is settled as long
// as no cell of it is read or written meanwhile: the samples still to come in the
// stretch go into the cells after its crossing and are output from the cells after
// those, so it waits only while its reach (the cells from its first to its crossing's)
// plus the samples the stretch may still take, plus kWaitMargin, stays below N; else
// the list is settled at once, with it. A full list is settled too.
//
// The settle order. First the gain of every half-wave in the list, in the order they
// ended, exactly as TChannelState::HalfWaveGain takes them at their ends (silenced, or
// the envelope's step and the gain factor; the settings read once, as they change only
// between blocks); then the passes. The gains depend on the peaks, the settings and the
// gain state, never on the cells, so the two can be separate sweeps, and consecutive
// half-waves cover cells of their own, so the order of the passes does not matter.
// Settling many together lets the processor overlap the parts that do not wait on the
// envelope's chain: the release levels (worked out four or eight ahead), the gain factors and
// the passes.
//
// The capacity. The list and the per-cell gains of its short half-waves' passes live
// on the audio thread's stack for one stretch (about 1.4 kB for 64 half-waves beside
// the 4 kB of kMaxStretch cell gains), and hosts give audio threads small stacks. A
// full list costs only an earlier settling, which gives the same gains: white noise,
// a half-wave every other sample, fills it eight times in a stretch, each settling
// long enough for the overlap above. The two lists of a stereo pair, settled together
// after both channels' stretches (SettleTogether), are their channels' own
// (TLimiterChannel::pairList, allocated at the start) rather than the stack's.
//
// State:
//   first_        : the stretch's first cell; cellGains_ is indexed from it
//   start_, end_  : per half-wave, its first cell and its crossing's (the next one's first)
//   peak_         : its largest |x|
//   gain_, silenced_ : its gain factor, worked out when settling, or silenced
//   largestPeak_  : the largest peak in the list (whether any level may be infinite)
//   madeMark_     : a settled pass, or an input among the ended half-waves, may have put
//                   EmptyMark's value into a cell (TMarkHorizon)
class TEndedHalfWaves {
 public:
  // first: the stretch's first cell.
  explicit TEndedHalfWaves(float* first) : first_(first) {}
  // A pair's list, kept by its channel (TLimiterChannel::pairList), begins each stretch
  // from cell first, empty.
  void Begin(float* first) {
    HG_BLOCK_CHECK(count_ == 0, "a stretch begins with its list empty");
    first_ = first;
    madeMark_ = false;
  }
  bool Full() const { return count_ == kCapacity; }
  bool Empty() const { return count_ == 0; }
  int32_t Count() const { return count_; }
  // Whether the half-waves of one more group (at most kGroup) might not fit: a pair's
  // stretch stops after a group that leaves its list so, for the list to be settled with
  // the other channel's.
  bool NearlyFull() const { return count_ > kCapacity - kGroup; }
  // The gain is worked out when the list is settled.
  void Add(float* from, float* to, float peak) {
    start_[count_] = from;
    end_[count_] = to;
    peak_[count_] = peak;
    largestPeak_ = peak > largestPeak_ ? peak : largestPeak_;
    ++count_;
  }
  // In order: the gain of each (TChannelState::HalfWaveGain's steps: silence, then
  // EnvelopeStep and hg::GainFactor), as at its end; then their passes. The gains do not
  // depend on the cells, so the two can go in separate sweeps. Out of line: the loop
  // calls it once a stretch, and the ends of half-waves stay small enough to inline;
  // an empty list, as at the end of most short stretches, costs no call. next: the cell
  // of the next input, for the checks.
  void Settle(TRing ring, TChannelState& at, const TLimiterProgram& settings, const float* next) {
    if (count_ != 0) {
      SettleAll(ring, at, settings, next);
    }
  }
  // Whether a pass settled so far may have scaled a cell onto EmptyMark's value, or an
  // ended half-wave held an input of it.
  bool MadeMark() const { return madeMark_; }
  void NoteMark() { madeMark_ = true; }

  // Settle for the lists of the two channels of a pair, a (of channel atA in ringA, its
  // next input's cell nextA) and b, together: the two envelopes' chains interleaved, a
  // half-wave of one channel, then of the other. Each chain waits only on itself (its
  // steps depend on its own envelope and peaks), so the processor has both in flight,
  // where one after the other it would wait on each link in turn; the gains and passes
  // are each channel's own, as Settle gives them. A list with a level that may not be
  // finite (silence to look for) or an empty one is settled on its own.
  static void SettleTogether(TEndedHalfWaves& a, TRing ringA, TChannelState& atA,
                             const float* nextA, TEndedHalfWaves& b, TRing ringB,
                             TChannelState& atB, const float* nextB,
                             const TLimiterProgram& settings) {
    const float inputGain = LoadSetting(settings.inputGain);
    if (a.count_ == 0 || b.count_ == 0 || a.AnyLevelNotFinite(inputGain) ||
        b.AnyLevelNotFinite(inputGain)) {
      a.Settle(ringA, atA, settings, nextA);
      b.Settle(ringB, atB, settings, nextB);
      return;
    }
    SettleBoth(a, ringA, atA, nextA, b, ringB, atB, nextB, settings);
  }

 private:
  // SettleAll's gains for both lists of a pair, none silenced, interleaved; then each
  // list's passes.
  __attribute__((noinline)) static void SettleBoth(TEndedHalfWaves& a, TRing ringA,
                                                   TChannelState& atA, const float* nextA,
                                                   TEndedHalfWaves& b, TRing ringB,
                                                   TChannelState& atB, const float* nextB,
                                                   const TLimiterProgram& settings) {
    a.CheckWaiting(ringA, nextA);
    b.CheckWaiting(ringB, nextB);
    const float inputGain = LoadSetting(settings.inputGain);
    const float softness = LoadSetting(settings.softness);
    const float ceiling = LoadSetting(settings.outCeiling);
    TReleaseLevels aheadA(softness);
    TReleaseLevels aheadB(softness);
    const int32_t both = a.count_ < b.count_ ? a.count_ : b.count_;
    for (int32_t i = 0; i < both; ++i) {
      a.WorkOutGain(i, atA, aheadA, inputGain, ceiling);
      b.WorkOutGain(i, atB, aheadB, inputGain, ceiling);
    }
    for (int32_t i = both; i < a.count_; ++i) {
      a.WorkOutGain(i, atA, aheadA, inputGain, ceiling);
    }
    for (int32_t i = both; i < b.count_; ++i) {
      b.WorkOutGain(i, atB, aheadB, inputGain, ceiling);
    }
    a.RunPassesAndEmpty(ringA, atA);
    b.RunPassesAndEmpty(ringB, atB);
  }

  // SettleAll's end where none is silenced: the passes, if any, and the list emptied.
  void RunPassesAndEmpty(TRing ring, TChannelState& at) {
    if (AnyScaled()) {
      RunPasses<false>(ring, at);
    }
    count_ = 0;
    largestPeak_ = 0.0f;
  }

  // The waiting rule kept (checks only): the half-waves follow one another, and the first
  // cell of the first is still held, so every pass reaches only cells not yet output.
  void CheckWaiting([[maybe_unused]] TRing ring, [[maybe_unused]] const float* next) const {
#if defined(HG_BLOCK_CHECKS)
    for (int32_t i = 0; i < count_; ++i) {
      HG_BLOCK_CHECK(i == 0 || start_[i] == end_[i - 1],
                     "the waiting half-waves follow one another");
    }
    int64_t held = next - start_[0];
    held = held <= 0 ? held + ring.size : held;
    HG_BLOCK_CHECK(held <= ring.size - 1, "the waiting half-waves' cells are all still held");
#endif
  }

  // The envelope's step of half-wave i (not silenced) and, off its chain (the next step
  // does not wait for it), its gain factor.
  __attribute__((always_inline)) void WorkOutGain(int32_t i, TChannelState& at,
                                                  TReleaseLevels& ahead, float inputGain,
                                                  float ceiling) {
    const float from = at.EnvelopeStep(
        inputGain * peak_[i], [](float l) { return hg::ExactLogOfLevel(l); },
        [&](int32_t count) { return ahead.At(at.attackLog, count, i + 2 < count_); });
    gain_[i] = hg::GainFactor(inputGain, ceiling, from, peak_[i]);
  }

  __attribute__((noinline)) void SettleAll(TRing ring, TChannelState& at,
                                           const TLimiterProgram& settings,
                                           [[maybe_unused]] const float* next) {
    CheckWaiting(ring, next);
    const float inputGain = LoadSetting(settings.inputGain);
    const float softness = LoadSetting(settings.softness);
    const float ceiling = LoadSetting(settings.outCeiling);
    TReleaseLevels ahead(softness);
    // Silenced half-waves (hg::IsSilenced) are looked for only where the list's largest
    // peak may give a level that is not finite, so that where there is none the
    // envelope's chain and the passes test for none.
    bool anySilenced = false;
    if (AnyLevelNotFinite(inputGain)) {
      for (int32_t i = 0; i < count_; ++i) {
        silenced_[i] = hg::IsSilenced(peak_[i], inputGain * peak_[i]);
        anySilenced = anySilenced || silenced_[i];
      }
    }
    if (!anySilenced) {
      for (int32_t i = 0; i < count_; ++i) {
        WorkOutGain(i, at, ahead, inputGain, ceiling);
      }
    } else {
      for (int32_t i = 0; i < count_; ++i) {
        if (!silenced_[i]) {
          WorkOutGain(i, at, ahead, inputGain, ceiling);  // none for a silenced one
        }
      }
    }
    // Where every factor is 1.0 and none is silenced there is no pass to run (material
    // that needs no limiting).
    if (anySilenced) {
      RunPasses<true>(ring, at);
    } else if (AnyScaled()) {
      RunPasses<false>(ring, at);
    }
    count_ = 0;
    largestPeak_ = 0.0f;
  }

  // Whether the level (inputGain x peak) of a half-wave in the list may be infinite or
  // NaN: only those can be silenced (a finite level has a finite peak). Levels grow with
  // the peaks, so the largest peak tells.
  bool AnyLevelNotFinite(float inputGain) const {
    return !(Magnitude(inputGain * largestPeak_) < std::numeric_limits<float>::infinity());
  }

  // Whether a gain factor of the list is not 1.0 (none silenced): on material that is
  // limited the first one tells.
  bool AnyScaled() const {
    for (int32_t i = 0; i < count_; ++i) {
      if (gain_[i] != 1.0f) {
        return true;
      }
    }
    return false;
  }

  // The passes (TRing::GainPass, SilencePass). A run of short half-waves (of at most
  // kGroup cells, within the stretch) has their factors spread over their cells in
  // cellGains_ (1.0 where cells stay as they are: no pass, or silenced apart), and one
  // sweep scales them all, rather than a pass each whose vector steps would reach into
  // the cells its neighbours have just stored. A longer half-wave has a pass of its own.
  // Every pass covers cells of its own, so their order does not matter; the channel's
  // gainPos and gainEnd end at the last one's end.
  //
  // So that a short half-wave, as on dense material nearly all are, costs little more
  // than its test and its spread: it spreads its factor as it stands (exactly 1.0 where
  // not scaled, 1.0 for a silenced one); whether its run needs the sweep is looked for
  // only when the run ends (RunScaled: on limited material the run's first factor
  // tells), and the sweep itself tells, lane by lane, whether a factor may scale a cell
  // onto EmptyMark's value.
  // kSilenced: whether silenced_ holds a silenced half-wave.
  template <bool kSilenced>
  __attribute__((always_inline)) void RunPasses(TRing ring, TChannelState& at) {
    float* lastEnd = nullptr;
    int32_t run = -1;  // the first half-wave of the run, none: -1
    for (int32_t i = 0; i < count_; ++i) {
      const bool silenced = kSilenced && silenced_[i];
      const bool scaled = !silenced && gain_[i] != 1.0f;
      if (silenced || scaled) {
        lastEnd = end_[i];
      }
      if (silenced) {
        ring.SilencePass(at, start_[i], end_[i]);
      }
      if (IsShort(i)) {
        SpreadGain(start_[i] - first_, silenced ? 1.0f : gain_[i]);  // 1.0 where not scaled
        run = run < 0 ? i : run;
        continue;
      }
      EndRun<kSilenced>(run, i);
      run = -1;
      if (scaled) {
        madeMark_ = madeMark_ || TMarkHorizon::CanScaleOnto(gain_[i]);
        RunPass(ring, at, start_[i], end_[i], gain_[i]);
      }
    }
    EndRun<kSilenced>(run, count_);
    if (lastEnd != nullptr) {
      at.gainPos = lastEnd;
      at.gainEnd = lastEnd;
    }
  }

  // The sweep of a run of short half-waves from run to end (excluded; none if run < 0),
  // where one of their factors is not 1.0.
  template <bool kSilenced>
  void EndRun(int32_t run, int32_t end) {
    if (run >= 0 && RunScaled<kSilenced>(run, end)) {
      madeMark_ = ScaleByCellGains(start_[run], end_[end - 1]) || madeMark_;
    }
  }

  // Whether half-wave i is short: it begins at or after first_ (one that began there but
  // a lap of the ring before ends before it begins) and has 1 to kGroup cells.
  bool IsShort(int32_t i) const {
    return start_[i] >= first_ &&
           static_cast<uint64_t>(end_[i] - start_[i] - 1) < static_cast<uint64_t>(kGroup);
  }

  // Whether a half-wave from run to end (excluded) has a factor that is not 1.0 and is
  // not silenced.
  template <bool kSilenced>
  bool RunScaled(int32_t run, int32_t end) const {
    for (int32_t i = run; i < end; ++i) {
      if (!(kSilenced && silenced_[i]) && gain_[i] != 1.0f) {
        return true;
      }
    }
    return false;
  }

  // g into cellGains_ for a short half-wave from `from` (an offset from the stretch's
  // first cell): kGroup cells, which may run into the next half-wave's, whose own gain
  // overwrites them.
  void SpreadGain(int64_t from, float g) {
    const __m128 v = _mm_set1_ps(g);
    _mm_storeu_ps(cellGains_ + from, v);
    _mm_storeu_ps(cellGains_ + from + 4, v);
  }

  // The cells from begin to end multiplied by their gains in cellGains_ where these are
  // not 1.0. The last step may take up to three cells past end (spare cells past ringEnd
  // at most), whose gains are set to 1.0 first: they are stored back unchanged. A kept
  // cell never goes through the product, which would quiet a signalling NaN; the mask
  // of kept lanes goes through the optimiser barrier, or a compiler that knows g is 1.0
  // there takes the product for the cell (Clang does) and drops the selection.
  // Returns whether a gain may scale a cell onto EmptyMark's value
  // (TMarkHorizon::CanScaleOnto, lane by lane: a gain outside [0, 1], or NaN); every
  // half-wave of the run has at least one cell, so each factor is tested.
  bool ScaleByCellGains(float* begin, float* end) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    float* const gains = cellGains_ + (begin - first_);
    const int64_t count = end - begin;
    _mm_storeu_ps(gains + count, one);
    __m128 inUnit = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int64_t k = 0; k < count; k += 4) {
      const __m128 cells = _mm_loadu_ps(begin + k);
      const __m128 g = _mm_loadu_ps(gains + k);
      inUnit = _mm_and_ps(inUnit, _mm_and_ps(_mm_cmpge_ps(g, zero), _mm_cmple_ps(g, one)));
      __m128 keep = _mm_cmpeq_ps(g, one);
      HG_OPAQUE(keep);
      _mm_storeu_ps(begin + k,
                    _mm_or_ps(_mm_and_ps(keep, cells), _mm_andnot_ps(keep, _mm_mul_ps(cells, g))));
    }
    return _mm_movemask_ps(inUnit) != 0xF;
  }

  static constexpr int32_t kCapacity = 64;
  float* first_;
  // Per half-wave: its first cell and its crossing's, its peak, its gain factor (unless
  // silenced), whether it is silenced.
  float* start_[kCapacity];
  float* end_[kCapacity];
  alignas(16) float peak_[kCapacity];
  alignas(16) float gain_[kCapacity];
  bool silenced_[kCapacity];
  float largestPeak_ = 0.0f;  // of the half-waves in the list
  int32_t count_ = 0;
  bool madeMark_ = false;
  // The gain of each cell of the stretch whose half-wave has ended, by its offset from
  // first_; room for a stretch and the stores that run past it.
  alignas(16) float cellGains_[kMaxStretch + 2 * kGroup];
};

}  // namespace hg::block
#endif
