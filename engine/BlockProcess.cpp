// SPDX-License-Identifier: MIT
// The block-wise loop: ProcessChannelBlock, what Process runs, and its stretch of vector
// steps and groups (TGroupLoop). The steps it takes four lanes at a time are in
// LaneSteps.h under their plain forms, the literal sample step in SampleStep.h, the list
// of ended half-waves in TEndedHalfWaves.h, the release levels four at a time in
// ReleaseLevel.h and ExactMath.h, the empty mark's rule in EmptyMark.h.
#include "BlockProcess.h"

#include <bit>
#include <cstdint>

#include "BlockConfig.h"
#include "EmptyMark.h"
#include "TEndedHalfWaves.h"
#include "LaneSteps.h"
#include "SampleStep.h"
#include "TLimiterChannel.h"
#include "TLimiterProgram.h"

// The block-wise loop.
//
// State. A block works on the channel's TChannelState in place, the cursor `at` (the
// stretches take it by reference and keep their own state in registers, so a local copy
// of it would only add its load and store to every block):
//   at.writePos, at.prevPos : ring positions (the next input's cell, the last input's)
//   at.halfWavePeak : largest |x| of the half-wave under way
//   at.halfWaveStart : its first cell (null before the first crossing)
//   at.envelope, releaseCount, attackLog, releasing : the gain state (HalfWaveGain)
//   at.gainPos, at.gainEnd : the last gain pass's end
//   at.markHorizon : outputs still to come that may read the empty mark
// and, within one stretch of groups (TGroupLoop):
//   w      : the stretch's first cell; a group's samples go to w + d .. w + d + 7
//   limit  : samples the stretch may take (its last output cell lies before ringEnd)
//   last   : the four inputs before the group under way
//   top    : lane-wise maxima of |x| of the half-wave under way, so far in the stretch
//   ended  : half-waves ended in the stretch whose gains and passes wait (TEndedHalfWaves)
//
// Steps. A channel's block goes through the ring in contiguous stretches (from writePos
// up to the cell before ringEnd, at most kMaxStretch samples), kStep samples a step
// while none of them crosses zero,
// a group of kGroup around a crossing. A step is one SSE2 pass: the crossing test of its
// samples against their previous inputs, the moves (the inputs into their cells; the
// outputs from the cells one further, read before those are written) and the lane-wise
// peak. Each crossing in a group ends its half-wave: the peak over the half-wave's lanes
// goes with the half-wave into the list, which at the end of the stretch works out the
// gains in order (TChannelState::HalfWaveGain's steps, shared with the sample step; the
// release levels four ahead, TReleaseLevels) and then runs the passes (a run of short
// half-waves through a gain per cell, RunPasses). Half-waves of nearly N samples or more,
// where the ring wraps, the end of a
// block and rings of fewer than kGroupRing cells take the literal sample step
// (TakeSample). The block's first stretch (MoveStretch, reached from ProcessChannelBlock
// by a jump) takes most blocks whole; where it stops short, the rest of the block
// (MoveRest) goes on from it, so that a short block pays for one call and one set-up.
//
// The pair. The two channels of a stereo instance that end half-waves densely (white
// noise, hiss: a half-wave in four samples or fewer; TLimiter decides, from the last
// pair block or a glance at the inputs' signs) go together
// (ProcessChannelPairBlock): a stretch of the first channel, then one of the second,
// each leaving its ended half-waves in its channel's own list (TLimiterChannel::pairList)
// and stopping after a group that leaves the list nearly full; then both lists are
// settled in one loop, a half-wave of one channel and then of the other
// (TEndedHalfWaves::SettleTogether), so that the processor has both envelopes' chains in
// flight; then each channel's mark horizon is stepped over its stretch and, where it
// stopped short, up to a group of its samples go one by one, as after a single channel's
// stretch. Exact: a channel's gains depend only on its own peaks, gain state and the
// settings, which no step of the other channel touches; the first channel's half-waves
// wait only while the second channel's stretch runs, which reads and writes neither the
// first channel's ring nor (the pair goes so only where the buffers share no sample
// across the channels) its buffers, so the waiting rule holds as within one stretch.
//
// Why this gives the bits of the sample loop (ProcessChannelSamples):
//  - Order: a group's moves come before the ends of its half-waves. A gain pass covers
//    the D cells before its crossing's cell (D = the distance from halfWaveStart around
//    the ring, N for the whole ring), and the group's later output cells lie at most
//    kGroup cells after that cell, so a group is taken whole only while
//    D <= N - kGroupReach; a half-wave ending inside a group is shorter than kGroup.
//  - Waiting: until the end of the stretch the samples still to come are read from and
//    written to cells at most that many cells after a waiting half-wave's crossing, so
//    it waits only while D plus those (and kWaitMargin) stays below N; else the list is
//    settled there. The gains depend on the peaks and the settings, not on the cells,
//    and are worked out in the half-waves' order; the settings are read once a settling
//    (the same values as the sample loop's wherever they change between blocks).
//  - Ahead of time: a release level depends only on the attack's logarithm, the softness
//    and the count, and the four-lane form (ReleaseLevelsOfFour, ExactExpOfTwo) takes the
//    operations of hg::ReleaseLevel and hg::ExactExp in their order.
//
// Built with HG_BLOCK_CHECKS (the reference tests and the fuzzers), the loop checks these
// conditions where it relies on them (HG_BLOCK_CHECK): a group taken whole stays clear
// of the passes, waiting half-waves follow one another with all their cells still held,
// the release levels worked out ahead are hg::ReleaseLevel's, no lane maximum is a NaN,
// no untested output reads the mark, and nothing of a run of silence goes the fast way.
//  - Passes: each pass covers cells of its own (consecutive half-waves, each shorter than
//    N), so their order does not matter; the per-cell sweep multiplies a cell by its
//    half-wave's factor with the same float product and leaves a cell without a pass
//    untouched, bit for bit.
//  - Arithmetic: the crossing test is the same float product and the same two
//    comparisons per sample; the peak is the largest |x| of the half-wave's samples in
//    the comparison |x| > peak, which skips a NaN and does not depend on the order of the
//    samples (a lane-wise maximum whose lanes hold no NaN); cells are copied and scaled
//    by value, each by the same float product.
//  - In place: the previous input of a group's first sample comes from registers (its
//    input has already been overwritten by its output), and every input of a step is
//    read before the step's outputs are written.
//  - Silence: a step or group is taken on the fast way only where every product of an
//    input and its previous one is above zero, so no input there is zero or NaN and none
//    follows a zero: the run of zeros (silentRun) is 0 before and after it. Every other
//    group counts the run lane by lane (FollowSilence) and starts the channel afresh
//    where the run reaches N, as the sample step does.
//  - The empty mark: an output is 0.0 where its cell holds EmptyMark's value. Such a cell
//    is one not yet written, an input of that value, or a cell scaled onto it by a factor
//    outside 0..1; markHorizon counts the samples during which one may still be output,
//    and only then are the outputs tested.

namespace hg::block {
namespace {

// The samples of a block from i up to end one by one (the literal sample step, the
// empty mark's horizon kept): the whole block of a ring too short for groups. Out of
// line, so that the block-wise path's entry saves no registers for it.
__attribute__((noinline)) void TakeSamples(TLimiterChannel& ch, const TLimiterProgram& settings,
                                           const float* input, float* output, int32_t i,
                                           int32_t end) {
  const TRing ring = ch.Ring();
  for (; i < end; ++i) {
    output[i] = TakeSample<true>(ring, ch, settings, input[i]);
  }
}

}  // namespace
}  // namespace hg::block

#if HG_BLOCK_SSE2
namespace hg::block {
namespace {

// One stretch of groups from at.writePos on (see the legend at the top). kInPlace: the
// outputs may overwrite the inputs; kMarks: the outputs are tested for the mark;
// kPaired: a pair's stretch, whose list its caller settles with the other channel's
// (Finish), and which stops after a group that leaves its list nearly full.
template <bool kInPlace, bool kMarks, bool kPaired>
class TGroupLoop {
 public:
  TGroupLoop(TRing ring, TChannelState& at, const TLimiterProgram& settings, TEndedHalfWaves& ended,
             const float* input, float* output, int32_t limit)
      : ring_(ring),
        at_(at),
        settings_(settings),
        input_(input),
        output_(output),
        w_(at.writePos),
        limit_(limit),
        zero_(_mm_setzero_ps()),
        mark_(_mm_set1_ps(EmptyMark)),
        sign_(_mm_set1_ps(-0.0f)),
        last_(_mm_set1_ps(*at.prevPos)),
        top_(_mm_set1_ps(at.halfWavePeak)),
        ended_(ended) {
    // Kept in registers through the loop rather than built anew in every group.
    HG_OPAQUE(zero_);
    HG_OPAQUE(mark_);
    HG_OPAQUE(sign_);
  }

  // Takes whole steps and groups, up to limit samples; stops before a group whose first
  // crossing ends a half-wave whose pass could reach the group's later output cells,
  // and (outputs untested) after one whose settled passes may have put the mark into a
  // cell. Returns the number of samples taken (a multiple of kGroup).
  int32_t Run() {
    // The first step, its first previous input from registers, goes on its own (as two
    // groups where it crosses), so that the loop below always starts at kStep: a block
    // of whole steps without a crossing (64 or 512 samples) takes no group at all.
    // (Starting the loop itself at 0 made GCC build a slower loop.)
    const __m128 first = _mm_loadu_ps(input_);
    const __m128 firstPrev = PreviousInRegisters(first);
    Taken taken = kTaken;
    if (limit_ < kStep) [[unlikely]] {
      taken = Group(0, first, firstPrev);
      return Finish(taken == kLeft ? 0 : kGroup);
    }
    if (!TakeStepWithoutCrossing(0, first, firstPrev)) {
      taken = Group(0, first, firstPrev);
      if (taken != kTaken) {
        return Finish(taken == kLeft ? 0 : kGroup);
      }
      const __m128 x2 = _mm_loadu_ps(input_ + kGroup);
      taken = Group(kGroup, x2, Previous(kGroup, x2));
      if (taken != kTaken) {
        return Finish(taken == kLeft ? kGroup : kStep);
      }
    }
    int32_t d = kStep;
    // A step while none crosses; a step with a crossing goes as two groups.
    while (taken == kTaken && d + kStep <= limit_) {
      const __m128 x0 = _mm_loadu_ps(input_ + d);
      const __m128 prev0 = Previous(d, x0);
      if (TakeStepWithoutCrossing(d, x0, prev0)) [[likely]] {
        d += kStep;
        continue;
      }
      taken = Group(d, x0, prev0);
      if (taken == kLeft) {
        break;
      }
      d += kGroup;
      if (taken == kTaken) {
        const __m128 x2 = _mm_loadu_ps(input_ + d);
        taken = Group(d, x2, Previous(d, x2));
        if (taken == kLeft) {
          break;
        }
        d += kGroup;
      }
    }
    if (taken == kTaken && d + kGroup <= limit_) {
      const __m128 x0 = _mm_loadu_ps(input_ + d);
      taken = Group(d, x0, Previous(d, x0));
      if (taken != kLeft) {
        d += kGroup;
      }
    }
    return Finish(d);
  }

 private:
  // A group taken (and the last of this stretch), or left to the sample step.
  enum Taken { kTaken, kTakenLast, kLeft };

  // The previous inputs of x0's lanes: (last[3], x0[0], x0[1], x0[2]) from registers, for
  // the first group (its first previous input is the ring's) and in place (the input
  // before x0 has been overwritten by its output); else from the input. The previous
  // inputs of a step's later lanes always come from the input, none of whose outputs has
  // been written yet.
  __m128 PreviousInRegisters(__m128 x0) const {
    return _mm_shuffle_ps(_mm_shuffle_ps(last_, x0, _MM_SHUFFLE(0, 0, 3, 3)), x0,
                          _MM_SHUFFLE(2, 1, 2, 0));
  }
  __m128 Previous(int32_t d, __m128 x0) const {
    return kInPlace ? PreviousInRegisters(x0) : _mm_loadu_ps(input_ + d - 1);
  }

  // Eight inputs into their cells from d, the cells one further out to the outputs.
  void Move(int32_t d, __m128 x0, __m128 x1, __m128 oldest0, __m128 oldest1) {
    _mm_storeu_ps(w_ + d, x0);
    _mm_storeu_ps(w_ + d + 4, x1);
    if (kMarks) {
      oldest0 = HeldCells(oldest0, mark_);
      oldest1 = HeldCells(oldest1, mark_);
    }
    HG_BLOCK_CHECK(kMarks || !(AnyMark(oldest0, mark_) || AnyMark(oldest1, mark_)),
                   "no untested output reads the empty mark");
    _mm_storeu_ps(output_ + d, oldest0);
    _mm_storeu_ps(output_ + d + 4, oldest1);
  }

  // The step of kStep samples from d when none of them crosses, is zero or NaN, or
  // follows a zero: moved, peak raised. False, with nothing done, otherwise.
  __attribute__((always_inline)) bool TakeStepWithoutCrossing(int32_t d, __m128 x0, __m128 prev0) {
    const __m128 x1 = _mm_loadu_ps(input_ + d + 4);
    const __m128 x2 = _mm_loadu_ps(input_ + d + 8);
    const __m128 x3 = _mm_loadu_ps(input_ + d + 12);
    const __m128 low0 = ProductNotPositive(prev0, x0, zero_);
    const __m128 low1 = ProductNotPositive(_mm_loadu_ps(input_ + d + 3), x1, zero_);
    const __m128 low2 = ProductNotPositive(_mm_loadu_ps(input_ + d + 7), x2, zero_);
    const __m128 low3 = ProductNotPositive(_mm_loadu_ps(input_ + d + 11), x3, zero_);
    if (_mm_movemask_ps(_mm_or_ps(_mm_or_ps(low0, low1), _mm_or_ps(low2, low3))) != 0) {
      return false;
    }
    const __m128 oldest0 = _mm_loadu_ps(w_ + d + 1);
    const __m128 oldest1 = _mm_loadu_ps(w_ + d + 5);
    const __m128 oldest2 = _mm_loadu_ps(w_ + d + 9);
    const __m128 oldest3 = _mm_loadu_ps(w_ + d + 13);
    HG_BLOCK_CHECK(at_.silentRun == 0, "no run of silence goes the fast way");
    Move(d, x0, x1, oldest0, oldest1);
    Move(d + kGroup, x2, x3, oldest2, oldest3);
    top_ = _mm_max_ps(Magnitudes(x0, sign_), top_);
    top_ = _mm_max_ps(Magnitudes(x1, sign_), top_);
    top_ = _mm_max_ps(Magnitudes(x2, sign_), top_);
    top_ = _mm_max_ps(Magnitudes(x3, sign_), top_);
    last_ = x3;
    return true;
  }

  // One group of kGroup from d, x0 its first four inputs and prev0 their previous ones.
  __attribute__((always_inline)) Taken Group(int32_t d, __m128 x0, __m128 prev0) {
    const __m128 x1 = _mm_loadu_ps(input_ + d + 4);
    const __m128 prev1 = _mm_loadu_ps(input_ + d + 3);
    const __m128 oldest0 = _mm_loadu_ps(w_ + d + 1);
    const __m128 oldest1 = _mm_loadu_ps(w_ + d + 5);
    const __m128 a0 = Magnitudes(x0, sign_);
    const __m128 a1 = Magnitudes(x1, sign_);
    last_ = x1;
    if (_mm_movemask_ps(_mm_or_ps(ProductNotPositive(prev0, x0, zero_),
                                  ProductNotPositive(prev1, x1, zero_))) == 0) [[likely]] {
      HG_BLOCK_CHECK(at_.silentRun == 0, "no run of silence goes the fast way");
      Move(d, x0, x1, oldest0, oldest1);
      top_ = _mm_max_ps(a0, top_);
      top_ = _mm_max_ps(a1, top_);
      return kTaken;
    }
    const __m128 low0 = ProductAtMostZero(prev0, x0, zero_);
    const __m128 low1 = ProductAtMostZero(prev1, x1, zero_);
    int hits = CrossingBits(prev0, low0, zero_) | (CrossingBits(prev1, low1, zero_) << 4);
    if ((AnyZero(a0, a1) | at_.silentRun) != 0) [[unlikely]] {
      const int32_t silentRun =
          FollowSilence(w_ + d, ZeroBits(x0, x1, zero_), OrderedBits(x0, x1), hits);
      if (EndsLongHalfWave(d, hits)) {
        return kLeft;
      }
      at_.silentRun = silentRun;
    } else if (EndsLongHalfWave(d, hits)) {
      return kLeft;
    }
    Move(d, x0, x1, oldest0, oldest1);
    if (hits == 0) {
      top_ = _mm_max_ps(a0, top_);
      top_ = _mm_max_ps(a1, top_);
      return kTaken;
    }
    EndHalfWaves(w_ + d, hits, a0, a1, limit_ - d);
    if (kPaired && ended_.NearlyFull()) {
      return kTakenLast;
    }
    if (!kMarks && ended_.MadeMark()) {
      // A pass run already may have put the mark into a cell output later in this
      // stretch: the caller goes on with the outputs tested.
      return kTakenLast;
    }
    return kTaken;
  }

  // A group with an input of zero, or after one (zeros: its zero lanes, ordered: its
  // lanes that are not NaN; hits: its crossings): the run of silence followed as the
  // sample step does (TChannelState::silentRun). Where the group's first lanes bring the
  // run to N, the channel starts afresh there (once the waiting half-waves, all ended
  // more than N samples before, are settled) and the first lane that is not zero, primed,
  // joins hits unless it is a NaN; neither a crossing nor a later run of N can come
  // before within eight lanes (N >= kGroupRing), and no half-wave is under way then, so
  // the group is taken whole. Returns the run after the group; the caller stores it once
  // the group is taken.
  int32_t FollowSilence(const float* group, int zeros, int ordered, int& hits) {
    const int32_t n = ring_.size;
    const int32_t run = at_.silentRun;
    const int lead = std::countr_one(static_cast<unsigned>(zeros));
    const int trail = std::countl_one(static_cast<uint8_t>(zeros));
    if (run + lead < n) {
      return lead == kGroup ? run + kGroup : trail;
    }
    HG_BLOCK_CHECK((hits & ((2 << lead) - 1)) == 0, "no crossing before the run's end");
    if (run < n) {
      HG_BLOCK_CHECK(ended_.Empty(), "no half-wave waits when the ring holds only silence");
      ended_.Settle(ring_, at_, settings_, group);
      at_.StartAfresh();
      top_ = _mm_setzero_ps();
    }
    HG_BLOCK_CHECK(at_.halfWaveStart == nullptr, "no half-wave is under way after a full run");
    if (lead == kGroup) {
      return n;
    }
    hits |= ordered & (1 << lead);
    return trail;
  }

  // Whether the first of a group's crossings (hits, the group from d) ends a half-wave
  // whose pass could reach the group's later output cells: then the sample step takes it.
  bool EndsLongHalfWave(int32_t d, int hits) const {
    return hits != 0 && at_.halfWaveStart != nullptr &&
           Reach(w_ + d + std::countr_zero(static_cast<unsigned>(hits))) > ring_.size - kGroupReach;
  }

  // The cells from the half-wave under way's start up to crossing, around the ring (N
  // for the whole ring).
  int64_t Reach(const float* crossing) const {
    const int64_t reach = crossing - at_.halfWaveStart;
    return reach <= 0 ? reach + ring_.size : reach;
  }

  // Ends the half-waves whose crossings are the set bits of hits in the group whose first
  // cell is group (its moves done): for each, the peak over its lanes and the earlier
  // lanes' maxima in top; the half-wave waits in the list where it may, else the list is
  // settled and the half-wave with it. remaining counts the samples from the group on
  // that the stretch may still move. Leaves in top the lane maxima of the half-wave under
  // way after the group.
  __attribute__((always_inline)) void EndHalfWaves(float* group, int hits, __m128 a0, __m128 a1,
                                                   int64_t remaining) {
    int from = 0;
    do {
      const int c = std::countr_zero(static_cast<unsigned>(hits));
      hits &= hits - 1;
      float* const cell = group + c;
      const __m128 take0 = _mm_andnot_ps(LanesBelow(from, 0), LanesBelow(c, 0));
      const __m128 take1 = _mm_andnot_ps(LanesBelow(from, 1), LanesBelow(c, 1));
      __m128 peak = _mm_max_ps(_mm_and_ps(take0, a0), top_);
      peak = _mm_max_ps(_mm_and_ps(take1, a1), peak);
      const float largest = LargestLane(peak);
      HG_BLOCK_CHECK(largest == largest, "the lane maxima of a peak hold no NaN");
      // An input of the mark's value is seen by its half-wave's peak, also by the one
      // before the first crossing.
      if (TMarkHorizon::MayBeInput(largest)) {
        ended_.NoteMark();
      }
      if (at_.halfWaveStart != nullptr) {
        const int64_t reach = Reach(cell);
        HG_BLOCK_CHECK(reach <= ring_.size - kGroupReach,
                       "a half-wave ending in a group taken whole stays clear of its outputs");
        if (ended_.Full()) {
          ended_.Settle(ring_, at_, settings_, group + kGroup);
        }
        ended_.Add(at_.halfWaveStart, cell, largest);
        if (reach + remaining + kWaitMargin >= ring_.size) {
          ended_.Settle(ring_, at_, settings_, group + kGroup);
        }
      }
      at_.halfWaveStart = cell;
      top_ = _mm_setzero_ps();
      from = c;
    } while (hits != 0);
    top_ = _mm_max_ps(_mm_andnot_ps(LanesBelow(from, 0), a0), top_);
    top_ = _mm_max_ps(_mm_andnot_ps(LanesBelow(from, 1), a1), top_);
  }

  // The end of a stretch that took d samples: the waiting half-waves settled, the cursor
  // after them. Returns d. Paired: the caller settles them and then steps the mark's
  // horizon (TPairSide::AfterSettling).
  int32_t Finish(int32_t d) {
    if (kPaired) {
      if (d > 0) {
        at_.writePos += d;
        at_.prevPos = at_.writePos - 1;
        at_.halfWavePeak = LargestLane(top_);
        HG_BLOCK_CHECK(at_.halfWavePeak == at_.halfWavePeak,
                       "the lane maxima of a peak hold no NaN");
      }
      return d;
    }
    ended_.Settle(ring_, at_, settings_, w_ + d);
    if (d > 0) {
      at_.writePos += d;
      at_.prevPos = at_.writePos - 1;
      at_.halfWavePeak = LargestLane(top_);
      HG_BLOCK_CHECK(at_.halfWavePeak == at_.halfWavePeak, "the lane maxima of a peak hold no NaN");
      // An input of the mark's value raises a peak to it; it is output N - 1 samples
      // after it went in.
      at_.markHorizon.Steps(d, ended_.MadeMark() || TMarkHorizon::MayBeInput(at_.halfWavePeak),
                            ring_.size);
    }
    return d;
  }

  const TRing ring_;
  TChannelState& at_;
  const TLimiterProgram& settings_;
  const float* const input_;
  float* const output_;
  float* const w_;
  const int32_t limit_;
  __m128 zero_;
  __m128 mark_;
  __m128 sign_;
  __m128 last_;
  __m128 top_;
  // Apart from the loop's own state, which stays in registers: Settle is out of line.
  TEndedHalfWaves& ended_;
};

template <bool kInPlace>
int32_t MoveRest(TLimiterChannel& ch, const TLimiterProgram& settings, const float* input,
                 float* output, int32_t numSamples, int32_t i);

// A stretch of groups from ch's writePos, up to count samples; returns the samples
// taken. first: the stretch starts a block of count samples, and where it stops short
// the rest of the block follows from here (MoveRest, a tail call: this stretch's list is
// no longer on the stack then), so that a block one stretch takes whole, as most are,
// costs one call.
template <bool kInPlace, bool kMarks>
__attribute__((noinline)) int32_t MoveStretch(TLimiterChannel& ch, const TLimiterProgram& settings,
                                              const float* input, float* output, int32_t count,
                                              bool first) {
  const TRing ring = ch.Ring();
  TChannelState& at = ch;
  const int64_t cells = ring.end - at.writePos - 1;  // the last output cell before the end
  int32_t limit = cells < count ? static_cast<int32_t>(cells) : count;
  limit = limit < kMaxStretch ? limit : kMaxStretch;
  int32_t taken = 0;
  if (limit >= kGroup) {
    TEndedHalfWaves ended(at.writePos);
    taken =
        TGroupLoop<kInPlace, kMarks, false>(ring, at, settings, ended, input, output, limit).Run();
  }
  if (first && taken != count) [[unlikely]] {
    return MoveRest<kInPlace>(ch, settings, input, output, count, taken);
  }
  return taken;
}

// A stretch, its outputs tested for the mark where one may read it.
template <bool kInPlace>
int32_t MoveStretchOf(TLimiterChannel& ch, const TLimiterProgram& settings, const float* input,
                      float* output, int32_t count, bool first) {
  return ch.markHorizon.MayBeRead()
             ? MoveStretch<kInPlace, true>(ch, settings, input, output, count, first)
             : MoveStretch<kInPlace, false>(ch, settings, input, output, count, first);
}

// The rest of a block of numSamples from sample i on, after a first stretch that took i
// samples: after a stretch that stops short, up to a group's samples go one by one
// (where the ring wraps, a group whose crossing ends a long half-wave, or the end of the
// block), and stretches again. Returns numSamples.
template <bool kInPlace>
__attribute__((noinline)) int32_t MoveRest(TLimiterChannel& ch, const TLimiterProgram& settings,
                                           const float* input, float* output, int32_t numSamples,
                                           int32_t i) {
  const TRing ring = ch.Ring();
  int32_t taken = i;
  for (;;) {
    if (taken != kMaxStretch) {
      const int32_t stepEnd = numSamples - i < kGroup ? numSamples : i + kGroup;
      for (; i < stepEnd; ++i) {
        output[i] = TakeSample<true>(ring, ch, settings, input[i]);
      }
    }
    if (i >= numSamples) {
      return numSamples;
    }
    taken = MoveStretchOf<kInPlace>(ch, settings, input + i, output + i, numSamples - i, false);
    i += taken;
  }
}

// A stretch of a pair's channel from ch's writePos, up to count samples, its ended
// half-waves left in ended (ch's pairList); returns the samples taken.
template <bool kInPlace, bool kMarks>
__attribute__((noinline)) int32_t MovePairedStretch(TLimiterChannel& ch,
                                                    const TLimiterProgram& settings,
                                                    TEndedHalfWaves& ended, const float* input,
                                                    float* output, int32_t count) {
  const TRing ring = ch.Ring();
  TChannelState& at = ch;
  const int64_t cells = ring.end - at.writePos - 1;  // the last output cell before the end
  int32_t limit = cells < count ? static_cast<int32_t>(cells) : count;
  limit = limit < kMaxStretch ? limit : kMaxStretch;
  if (limit < kGroup) {
    return 0;
  }
  ended.Begin(at.writePos);
  return TGroupLoop<kInPlace, kMarks, true>(ring, at, settings, ended, input, output, limit).Run();
}

// One channel of a pair: its buffers, how they overlap and the samples it has taken.
struct TPairSide {
  TLimiterChannel& ch;
  const float* input;
  float* output;
  bool inPlace;
  int32_t taken;  // of the block
  int32_t last;   // by its last stretch

  // Its next stretch, in the form its outputs and buffers ask for.
  void Stretch(const TLimiterProgram& settings, int32_t numSamples) {
    TEndedHalfWaves& ended = *ch.pairList;
    const float* const from = input + taken;
    float* const to = output + taken;
    const int32_t left = numSamples - taken;
    if (ch.markHorizon.MayBeRead()) {
      last = inPlace ? MovePairedStretch<true, true>(ch, settings, ended, from, to, left)
                     : MovePairedStretch<false, true>(ch, settings, ended, from, to, left);
    } else {
      last = inPlace ? MovePairedStretch<true, false>(ch, settings, ended, from, to, left)
                     : MovePairedStretch<false, false>(ch, settings, ended, from, to, left);
    }
  }

  // After its stretch's list is settled: the mark's horizon stepped over the stretch (as
  // TGroupLoop::Finish does), then, where the stretch stopped short and not for its
  // list (full: it was nearly full), up to a group's samples one by one.
  void AfterSettling(const TLimiterProgram& settings, int32_t numSamples, bool full) {
    const TRing ring = ch.Ring();
    if (last > 0) {
      ch.markHorizon.Steps(
          last, ch.pairList->MadeMark() || TMarkHorizon::MayBeInput(ch.halfWavePeak), ring.size);
      taken += last;
      if (last == kMaxStretch || full) {
        return;
      }
    }
    const int32_t stepEnd = numSamples - taken < kGroup ? numSamples : taken + kGroup;
    for (; taken < stepEnd; ++taken) {
      output[taken] = TakeSample<true>(ring, ch, settings, input[taken]);
    }
  }

  // The rest of the block on its own.
  void Rest(const TLimiterProgram& settings, int32_t numSamples) {
    if (taken < numSamples) {
      if (inPlace) {
        MoveRest<true>(ch, settings, input, output, numSamples, taken);
      } else {
        MoveRest<false>(ch, settings, input, output, numSamples, taken);
      }
    }
  }
};

// Whether count samples from a and from b share one.
inline bool Overlap(const float* a, const float* b, int32_t count) {
  const auto aAt = reinterpret_cast<uintptr_t>(a);
  const auto bAt = reinterpret_cast<uintptr_t>(b);
  const uintptr_t bytes = static_cast<uintptr_t>(count) * sizeof(float);
  return !(aAt + bytes <= bAt || bAt + bytes <= aAt);
}

}  // namespace
}  // namespace hg::block
#endif

bool ProcessChannelPairBlock(TLimiterChannel& a, TLimiterChannel& b,
                             const TLimiterProgram& settings, const float* inputA, float* outputA,
                             const float* inputB, float* outputB, int32_t numSamples) {
  using namespace hg::block;
  if (numSamples <= 0) {
    return false;
  }
#if HG_BLOCK_SSE2
  if (a.pairList != nullptr && b.pairList != nullptr && a.ringSize >= kGroupRing &&
      b.ringSize >= kGroupRing && !Overlap(outputA, inputB, numSamples) &&
      !Overlap(outputA, outputB, numSamples) && !Overlap(outputB, inputA, numSamples)) {
    TPairSide sideA{a, inputA, outputA, Overlap(inputA, outputA, numSamples), 0, 0};
    TPairSide sideB{b, inputB, outputB, Overlap(inputB, outputB, numSamples), 0, 0};
    int32_t together = 0;  // half-waves settled together
    while (sideA.taken < numSamples && sideB.taken < numSamples) {
      sideA.Stretch(settings, numSamples);
      sideB.Stretch(settings, numSamples);
      together += a.pairList->Count() + b.pairList->Count();
      const bool fullA = a.pairList->NearlyFull();
      const bool fullB = b.pairList->NearlyFull();
      TEndedHalfWaves::SettleTogether(*a.pairList, a.Ring(), a, a.writePos, *b.pairList, b.Ring(),
                                      b, b.writePos, settings);
      sideA.AfterSettling(settings, numSamples, fullA);
      sideB.AfterSettling(settings, numSamples, fullB);
    }
    sideA.Rest(settings, numSamples);
    sideB.Rest(settings, numSamples);
    constexpr int32_t kDenseSamples = 4;  // a half-wave in four samples or fewer
    return together * kDenseSamples >= 2 * numSamples;
  }
#endif
  ProcessChannelBlock(a, settings, inputA, outputA, numSamples);
  ProcessChannelBlock(b, settings, inputB, outputB, numSamples);
  return false;
}

void ProcessChannelBlock(TLimiterChannel& ch, const TLimiterProgram& settings, const float* input,
                         float* output, int32_t numSamples) {
  using namespace hg::block;
  if (numSamples <= 0) {
    return;
  }
#if HG_BLOCK_SSE2
  if (ch.ringSize >= kGroupRing) [[likely]] {
    // Outputs that share no sample with the inputs leave the inputs in place while the
    // block runs.
    const auto inputAt = reinterpret_cast<uintptr_t>(input);
    const auto outputAt = reinterpret_cast<uintptr_t>(output);
    const uintptr_t bytes = static_cast<uintptr_t>(numSamples) * sizeof(float);
    if (outputAt + bytes <= inputAt || inputAt + bytes <= outputAt) {
      MoveStretchOf<false>(ch, settings, input, output, numSamples, true);
    } else {
      MoveStretchOf<true>(ch, settings, input, output, numSamples, true);
    }
    return;
  }
#endif
  TakeSamples(ch, settings, input, output, 0, numSamples);
}

hg::block::TEndedHalfWaves* NewPairList() {
#if HG_BLOCK_SSE2
  return new hg::block::TEndedHalfWaves(nullptr);
#else
  return nullptr;
#endif
}

void DeletePairList(hg::block::TEndedHalfWaves* list) {
#if HG_BLOCK_SSE2
  delete list;
#else
  (void)list;
#endif
}
