// SPDX-License-Identifier: MIT
#include "BlockProcess.h"

#include <bit>
#include <cstdint>
#include <limits>

#include "TLimiterChannel.h"
#include "TLimiterProgram.h"

// GCC and Clang only (vector attributes, __builtin_ctz, an empty asm statement); MSVC
// builds of the product go through mingw-w64 or clang-cl.
#if defined(_MSC_VER) && !defined(__clang__)
#error "BlockProcess.cpp is written for GCC and Clang"
#endif

// SSE2, the x86_64 baseline, where there is; HG_BLOCK_SCALAR asks for the literal sample
// step alone (the tests build it so too).
#if defined(__SSE2__) && !defined(HG_BLOCK_SCALAR)
#include <emmintrin.h>
#define HG_BLOCK_SSE2 1
#else
#define HG_BLOCK_SSE2 0
#endif

// The block-wise loop.
//
// State. A block loads the channel's TChannelState into a local copy, the cursor `at`,
// and stores it back at its end; nothing in between writes it through the channel:
//   at.writePos, at.prevPos : ring positions (the next input's cell, the last input's)
//   at.halfWavePeak : largest |x| of the half-wave under way
//   at.halfWaveStart : its first cell (null before the first crossing)
//   at.envelope, releaseCount, attackLog, releasing : the gain state (HalfWaveGain)
//   at.gainPos, at.gainEnd : the last gain pass's end
//   at.markHorizon : outputs still to come that may read the empty mark
// and, within one stretch of groups (GroupLoop):
//   w      : the stretch's first cell; a group's samples go to w + d .. w + d + 7
//   limit  : samples the stretch may take (its last output cell lies before ringEnd)
//   last   : the four inputs before the group under way
//   top    : lane-wise maxima of |x| of the half-wave under way, so far in the stretch
//   ended  : half-waves ended in the stretch whose gains and passes wait (EndedHalfWaves)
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
// release levels four ahead, ReleaseLevels) and then runs the passes (a run of short
// half-waves through a gain per cell, RunPasses). Half-waves of nearly N samples or more,
// where the ring wraps, the end of a
// block and rings of fewer than kGroupRing cells take the literal sample step
// (TakeSample).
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

namespace {

// Rings shorter than this take every sample one by one.
constexpr int32_t kGroupRing = 32;
// Samples of a group around a crossing, and of a step while none crosses.
constexpr int32_t kGroup = 8;
constexpr int32_t kStep = 2 * kGroup;
// A group is taken whole while the half-wave its first crossing ends reaches at most
// N - kGroupReach cells back: then the pass stays clear of the group's output cells,
// which lie up to kGroup cells after the crossing.
constexpr int64_t kGroupReach = kGroup + 1;
// Cells kept clear beyond the samples still to come while a half-wave waits.
[[maybe_unused]] constexpr int64_t kWaitMargin = kStep;  // the vector loop's alone
// The most samples one stretch takes: the per-cell gains of its half-waves' passes are
// held in a buffer of this size (and two groups more).
constexpr int32_t kMaxStretch = 1024;
static_assert(kMaxStretch % kGroup == 0, "a stretch of kMaxStretch ends on a whole group");
// The last group of a gain pass loads and stores back, unchanged, up to kGroup cells
// after its end; a pass that ends at ringEnd does so in the spare cells.
static_assert(TLimiterChannel::kSpareCells >= static_cast<uint32_t>(kGroup),
              "the vector gain pass runs up to a group past ringEnd");
static_assert(kGroupRing > kGroupReach + kGroup, "a ring must hold a group and its reach");

// ---- The steps in their plain form (the sample step) and, beside it, in SSE2 ----

// Crossing: the previous input p and x, product zero or less, p not zero.
bool IsCrossing(float p, float x) { return p * x <= 0.0f && p != 0.0f; }

float Magnitude(float x) { return x < 0.0f ? -x : x; }

// The output of a cell: EmptyMark's value as 0.0.
float Held(float cell) { return cell == EmptyMark ? 0.0f : cell; }

// A gain factor that can scale a cell onto EmptyMark's value: only one above 1 or below 0
// (or NaN, taken as such to be safe); one within 0..1 never makes a magnitude larger.
bool CanMakeMark(float g) { return !(g >= 0.0f && g <= 1.0f); }

#if HG_BLOCK_SSE2
// Four lanes of the crossing test: low holds the lanes whose product is zero or less;
// a crossing also needs p != 0 (IsCrossing).
__m128 ProductAtMostZero(__m128 p, __m128 x, __m128 zero) {
  return _mm_cmple_ps(_mm_mul_ps(p, x), zero);
}
int CrossingBits(__m128 p, __m128 low, __m128 zero) {
  return _mm_movemask_ps(_mm_and_ps(low, _mm_cmpneq_ps(p, zero)));
}
// Four lanes whose product is not above zero: zero or less, or NaN. A group or step
// without such a lane has no crossing, no input of zero or NaN and no zero before it,
// so nothing of a run of silence either (TChannelState::silentRun stays 0).
__m128 ProductNotPositive(__m128 p, __m128 x, __m128 zero) {
  return _mm_cmpngt_ps(_mm_mul_ps(p, x), zero);
}
// The lanes of eight inputs that are zero (either sign), and those that are not NaN.
int ZeroBits(__m128 x0, __m128 x1, __m128 zero) {
  return _mm_movemask_ps(_mm_cmpeq_ps(x0, zero)) | (_mm_movemask_ps(_mm_cmpeq_ps(x1, zero)) << 4);
}
// Non-zero when one of eight magnitudes (sign bits clear) is zero: their bits packed to
// sixteen with saturation stay zero exactly where they were.
int AnyZero(__m128 a0, __m128 a1) {
  const __m128i packed = _mm_packs_epi32(_mm_castps_si128(a0), _mm_castps_si128(a1));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(packed, _mm_setzero_si128()));
}
int OrderedBits(__m128 x0, __m128 x1) {
  return _mm_movemask_ps(_mm_cmpord_ps(x0, x0)) | (_mm_movemask_ps(_mm_cmpord_ps(x1, x1)) << 4);
}

// Four magnitudes: the sign bit cleared (Magnitude, for a NaN too).
__m128 Magnitudes(__m128 x, __m128 sign) { return _mm_andnot_ps(sign, x); }

// Four outputs of cells (Held).
__m128 HeldCells(__m128 cells, __m128 mark) {
  return _mm_andnot_ps(_mm_cmpeq_ps(cells, mark), cells);
}

// Lanes below k of a group of eight, as two masks of four lanes.
alignas(16) const uint32_t kLanesBelow[kGroup + 1][kGroup] = {
    {0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u},         {~0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u},
    {~0u, ~0u, 0u, 0u, 0u, 0u, 0u, 0u},       {~0u, ~0u, ~0u, 0u, 0u, 0u, 0u, 0u},
    {~0u, ~0u, ~0u, ~0u, 0u, 0u, 0u, 0u},     {~0u, ~0u, ~0u, ~0u, ~0u, 0u, 0u, 0u},
    {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0u, 0u},   {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0u},
    {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
};

__m128 LanesBelow(int k, int half) {
  const uint32_t* const lanes = kLanesBelow[k] + static_cast<ptrdiff_t>(4 * half);
  return _mm_load_ps(reinterpret_cast<const float*>(lanes));
}

// The largest lane; the lanes hold no NaN, so the order of the maxima does not matter.
float LargestLane(__m128 v) {
  v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtss_f32(v);
}

// The gain pass over one contiguous span (TLimiterChannel::GainPass, whose loop is
// `*cell *= g` from cell to end), in steps of sixteen and eight; the cells of the last
// group past end (spare cells past ringEnd, or the next half-wave's) are stored back
// unchanged.
void ScaleCells(float* cell, const float* end, __m128 g) {
  const int64_t count = end - cell;
  int64_t i = 0;
  for (; i + kStep <= count; i += kStep) {
    _mm_storeu_ps(cell + i, _mm_mul_ps(_mm_loadu_ps(cell + i), g));
    _mm_storeu_ps(cell + i + 4, _mm_mul_ps(_mm_loadu_ps(cell + i + 4), g));
    _mm_storeu_ps(cell + i + 8, _mm_mul_ps(_mm_loadu_ps(cell + i + 8), g));
    _mm_storeu_ps(cell + i + 12, _mm_mul_ps(_mm_loadu_ps(cell + i + 12), g));
  }
  if (i + kGroup <= count) {
    _mm_storeu_ps(cell + i, _mm_mul_ps(_mm_loadu_ps(cell + i), g));
    _mm_storeu_ps(cell + i + 4, _mm_mul_ps(_mm_loadu_ps(cell + i + 4), g));
    i += kGroup;
  }
  const int rest = static_cast<int>(count - i);
  const __m128 take0 = LanesBelow(rest, 0);
  const __m128 take1 = LanesBelow(rest, 1);
  const __m128 cells0 = _mm_loadu_ps(cell + i);
  const __m128 cells1 = _mm_loadu_ps(cell + i + 4);
  _mm_storeu_ps(cell + i, _mm_or_ps(_mm_and_ps(take0, _mm_mul_ps(cells0, g)),
                                    _mm_andnot_ps(take0, cells0)));
  _mm_storeu_ps(cell + i + 4, _mm_or_ps(_mm_and_ps(take1, _mm_mul_ps(cells1, g)),
                                        _mm_andnot_ps(take1, cells1)));
}
#endif

// ---- The literal sample step ----

// One sample, as the limiter is defined: ring step, crossing test, end of the half-wave,
// peak; returns the output. kHorizon: also keeps at.markHorizon, for the block-wise loop
// (the sample loop alone leaves it at N, the value that tests every output).
template <bool kHorizon>
float TakeSample(const TLimiterChannel& ring, TChannelState& at, const TLimiterProgram& settings,
                 float x) {
  float* const cell = at.writePos;
  *cell = x;
  float p = *at.prevPos;
  at.prevPos = cell;
  at.writePos = (cell + 1 == ring.ringEnd) ? ring.ringBegin : cell + 1;
  if (kHorizon) {
    at.markHorizon =
        x == EmptyMark ? ring.ringSize : (at.markHorizon > 0 ? at.markHorizon - 1 : 0);
  }
  const bool zero = x == 0.0f;
  if (!zero && at.silentRun != 0) [[unlikely]] {
    if (at.silentRun == ring.ringSize) {
      p = -x;  // the first input after a full ring of silence, primed as after OnStart
    }
    at.silentRun = 0;
  }
  if (IsCrossing(p, x)) {
    if (at.halfWaveStart != nullptr) {
      const THalfWaveGain g = ring.FinishHalfWave(at, settings, cell);
      if (kHorizon && !g.silence && CanMakeMark(g.factor)) {
        at.markHorizon = ring.ringSize;
      }
    }
    at.halfWaveStart = cell;
    at.halfWavePeak = 0.0f;
  }
  if (zero && at.silentRun < ring.ringSize && ++at.silentRun == ring.ringSize) [[unlikely]] {
    at.StartAfresh();
  }
  const float magnitude = Magnitude(x);
  if (magnitude > at.halfWavePeak) {
    at.halfWavePeak = magnitude;
  }
  return Held(*at.writePos);
}

#if HG_BLOCK_SSE2
// ---- The block-wise loop in SSE2 ----

// The pass of one half-wave (TLimiterChannel::GainPass) in vector steps.
void RunPass(const TLimiterChannel& ring, TChannelState& at, float* from, float* to, float g) {
  const __m128 gain = _mm_set1_ps(g);
  at.gainEnd = to;
  if (from >= to) {
    ScaleCells(from, ring.ringEnd, gain);
    from = ring.ringBegin;
  }
  ScaleCells(from, to, gain);
  at.gainPos = to;
}

// hg::ExactExp of two lanes, the same operations in the same order; lanes outside
// |x| <= 700 (or NaN) take the plain function, whose ranges the fast form leaves out
// (there 2^m stays a normal number: |m| <= 1010).
__m128d ExactExpOfTwo(__m128d x) {
  using namespace hg::exact_detail;
  const __m128d bound = _mm_set1_pd(700.0);
  const __m128d inRange = _mm_and_pd(_mm_cmple_pd(x, bound), _mm_cmpge_pd(x, _mm_sub_pd(_mm_setzero_pd(), bound)));
  if (_mm_movemask_pd(inRange) != 3) {
    alignas(16) double lanes[2];
    _mm_store_pd(lanes, x);
    return _mm_set_pd(hg::ExactExp(lanes[1]), hg::ExactExp(lanes[0]));
  }
  const __m128d magic = _mm_set1_pd(kRoundingShift);
  const __m128d shifted = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(32.0 * kInvLn2)), magic);
  const __m128i bits = _mm_castpd_si128(shifted);
  const int32_t k0 = _mm_cvtsi128_si32(bits);
  const int32_t k1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(bits, _MM_SHUFFLE(3, 2, 3, 2)));
  const __m128d kd = _mm_sub_pd(shifted, magic);
  const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(kd, _mm_set1_pd(kLn2Hi / 32.0))),
                               _mm_mul_pd(kd, _mm_set1_pd(kLn2Lo / 32.0)));
  const __m128d r2 = _mm_mul_pd(r, r);
  const __m128d r4 = _mm_mul_pd(r2, r2);
  const auto term = [&](double a, double b) {
    return _mm_add_pd(_mm_set1_pd(a), _mm_mul_pd(r, _mm_set1_pd(b)));
  };
  const __m128d q = _mm_add_pd(
      _mm_add_pd(term(1.0 / 2.0, 1.0 / 6.0), _mm_mul_pd(r2, term(1.0 / 24.0, 1.0 / 120.0))),
      _mm_mul_pd(r4, term(1.0 / 720.0, 1.0 / 5040.0)));
  const __m128d p = _mm_add_pd(r, _mm_mul_pd(r2, q));
  const double* const f0 = hg::kExp2Fraction[k0 & 31];
  const double* const f1 = hg::kExp2Fraction[k1 & 31];
  const __m128d high = _mm_set_pd(f1[0], f0[0]);
  const __m128d low = _mm_set_pd(f1[1], f0[1]);
  const __m128d sum = _mm_add_pd(high, _mm_add_pd(low, _mm_mul_pd(high, p)));
  const __m128d scale = _mm_set_pd(PowerOfTwo(k1 >> 5), PowerOfTwo(k0 >> 5));
  return _mm_mul_pd(sum, scale);
}

// hg::ReleaseLevel for the four counts from count on (wrapping as releaseCount does).
void ReleaseLevelsOfFour(float attackLog, float softness, int32_t count, double* levels) {
  const __m128i counts = _mm_add_epi32(_mm_set1_epi32(count), _mm_set_epi32(3, 2, 1, 0));
  const __m128 denominators =
      _mm_add_ps(_mm_mul_ps(_mm_set1_ps(softness), _mm_cvtepi32_ps(counts)), _mm_set1_ps(1.0f));
  const __m128 exponents = _mm_div_ps(_mm_set1_ps(attackLog), denominators);
  _mm_storeu_pd(levels, ExactExpOfTwo(_mm_cvtps_pd(exponents)));
  _mm_storeu_pd(levels + 2, ExactExpOfTwo(_mm_cvtps_pd(_mm_movehl_ps(exponents, exponents))));
}

// Release levels worked out ahead. The level of a release step depends only on the
// attack's logarithm, the softness and the step's count, not on the envelope before it;
// so kAhead of them are computed together (independent of one another, the processor
// overlaps them) when the envelope's chain first asks for one, instead of one at a time
// on that chain. An attack changes the logarithm and the next request starts anew. The
// last two half-waves of a list can use two levels at most, so their requests, when not
// held, are worked out alone (hg::ReleaseLevel itself): material with few half-waves,
// settled one or two at a time, does not pay for four.
class ReleaseLevels {
 public:
  explicit ReleaseLevels(float softness) : softness_(softness) {}
  // hg::ReleaseLevel(attackLog, softness, count); ahead: whether two or more later
  // half-waves of the list may ask for the next levels.
  double At(float attackLog, int32_t count, bool ahead) {
    uint32_t j = static_cast<uint32_t>(count) - static_cast<uint32_t>(first_);
    if (j >= kAhead || std::bit_cast<uint32_t>(attackLog) != attackLogBits_ || !filled_) {
      if (!ahead) {
        return hg::ReleaseLevel(attackLog, softness_, count);
      }
      ReleaseLevelsOfFour(attackLog, softness_, count, levels_);
      first_ = count;
      attackLogBits_ = std::bit_cast<uint32_t>(attackLog);
      filled_ = true;
      j = 0;
    }
    return levels_[j];
  }

 private:
  static constexpr uint32_t kAhead = 4;  // ReleaseLevelsOfFour
  const float softness_;
  double levels_[kAhead];
  int32_t first_ = 0;
  uint32_t attackLogBits_ = 0;
  bool filled_ = false;
};

// Half-waves that have ended but whose gain is still to be worked out and applied.
// From its end until the list is settled no cell of such a half-wave is read or
// written (its reach plus the samples still to come stays below N), so it can wait;
// settling them together lets the processor overlap the parts of their gains that do
// not wait on one another.
class EndedHalfWaves {
 public:
  // first: the stretch's first cell.
  explicit EndedHalfWaves(float* first) : first_(first) {}
  bool Full() const { return count_ == kCapacity; }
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
  // calls it once a stretch, and the ends of half-waves stay small enough to inline.
  __attribute__((noinline)) void Settle(const TLimiterChannel& ring, TChannelState& at,
                                        const TLimiterProgram& settings) {
    if (count_ == 0) {
      return;
    }
    const float inputGain = LoadSetting(settings.inputGain);
    const float softness = LoadSetting(settings.softness);
    const float ceiling = LoadSetting(settings.outCeiling);
    ReleaseLevels ahead(softness);
    // The envelope's step and, off its chain (the next step does not wait for it), the
    // gain factor.
    const auto envelopeStep = [&](int32_t i) __attribute__((always_inline)) {
      const float from = at.EnvelopeStep(
          inputGain * peak_[i], [](float l) { return static_cast<float>(hg::ExactLog(l)); },
          [&](int32_t count) { return ahead.At(at.attackLog, count, i + 2 < count_); });
      gain_[i] = hg::GainFactor(inputGain, ceiling, from, peak_[i]);
    };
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
        envelopeStep(i);
      }
    } else {
      for (int32_t i = 0; i < count_; ++i) {
        if (!silenced_[i]) {
          envelopeStep(i);  // a silenced one has no envelope step and no factor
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
  // Whether a pass settled so far may have scaled a cell onto EmptyMark's value, or an
  // ended half-wave held an input of it.
  bool MadeMark() const { return madeMark_; }
  void NoteMark() { madeMark_ = true; }

 private:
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

  // The passes (TLimiterChannel::GainPass, SilencePass). A run of short half-waves (of
  // at most kGroup cells, within the stretch) has their factors spread over their cells
  // in cellGains_ (1.0 where cells stay as they are: no pass, or silenced apart), and one
  // sweep scales them all, rather than a pass each whose vector steps would reach into
  // the cells its neighbours have just stored. A longer half-wave has a pass of its own.
  // Every pass covers cells of its own, so their order does not matter; the channel's
  // gainPos and gainEnd end at the last one's end.
  // kSilenced: whether silenced_ holds a silenced half-wave.
  template <bool kSilenced>
  void RunPasses(const TLimiterChannel& ring, TChannelState& at) {
    float* spanBegin = nullptr;
    float* spanEnd = nullptr;
    bool spanScaled = false;
    float* lastEnd = nullptr;
    for (int32_t i = 0; i < count_; ++i) {
      const bool silenced = kSilenced && silenced_[i];
      const bool scaled = !silenced && gain_[i] != 1.0f;
      if (silenced || scaled) {
        lastEnd = end_[i];
      }
      if (scaled) {
        madeMark_ = madeMark_ || CanMakeMark(gain_[i]);
      }
      if (silenced) {
        ring.SilencePass(at, start_[i], end_[i]);
      }
      // (A half-wave that began at or after first_ but a lap of the ring before ends
      // before it begins.)
      if (start_[i] >= first_ && start_[i] < end_[i] && end_[i] - start_[i] <= kGroup) {
        SpreadGain(start_[i] - first_, scaled ? gain_[i] : 1.0f);
        spanBegin = spanBegin == nullptr ? start_[i] : spanBegin;
        spanEnd = end_[i];
        spanScaled = spanScaled || scaled;
        continue;
      }
      if (spanScaled) {
        ScaleByCellGains(spanBegin, spanEnd);
      }
      spanBegin = nullptr;
      spanScaled = false;
      if (scaled) {
        RunPass(ring, at, start_[i], end_[i], gain_[i]);
      }
    }
    if (spanScaled) {
      ScaleByCellGains(spanBegin, spanEnd);
    }
    if (lastEnd != nullptr) {
      at.gainPos = lastEnd;
      at.gainEnd = lastEnd;
    }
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
  // cell never goes through the product, which would quiet a signalling NaN. The mask
  // of kept lanes is hidden from the optimiser (an empty asm statement): knowing that
  // g is 1.0 there, a compiler may take the product for the cell (Clang does) and drop
  // the selection.
  void ScaleByCellGains(float* begin, float* end) {
    const __m128 one = _mm_set1_ps(1.0f);
    float* const gains = cellGains_ + (begin - first_);
    const int64_t count = end - begin;
    _mm_storeu_ps(gains + count, one);
    for (int64_t k = 0; k < count; k += 4) {
      const __m128 cells = _mm_loadu_ps(begin + k);
      const __m128 g = _mm_loadu_ps(gains + k);
      __m128 keep = _mm_cmpeq_ps(g, one);
      // Hidden from the optimiser: knowing that the kept lanes' gains are 1.0, Clang
      // drops the blend for the product alone (x * 1.0 == x, but for a signalling NaN,
      // which the product quiets).
      __asm__("" : "+x"(keep));
      _mm_storeu_ps(begin + k, _mm_or_ps(_mm_and_ps(keep, cells),
                                         _mm_andnot_ps(keep, _mm_mul_ps(cells, g))));
    }
  }

  static constexpr int32_t kCapacity = 64;
  float* const first_;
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

// One stretch of groups from at.writePos on (see the legend at the top). kInPlace: the
// outputs may overwrite the inputs; kMarks: the outputs are tested for the mark.
template <bool kInPlace, bool kMarks>
class GroupLoop {
 public:
  GroupLoop(const TLimiterChannel& ring, TChannelState& at, const TLimiterProgram& settings,
            EndedHalfWaves& ended, const float* input, float* output, int32_t limit)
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
    __asm__("" : "+x"(zero_), "+x"(mark_), "+x"(sign_));
  }

  // Takes whole steps and groups, up to limit samples; stops before a group whose first
  // crossing ends a half-wave whose pass could reach the group's later output cells,
  // and (outputs untested) after one whose settled passes may have put the mark into a
  // cell. Returns the number of samples taken (a multiple of kGroup).
  int32_t Run() {
    const __m128 first = _mm_loadu_ps(input_);
    Taken taken = Group(0, first, PreviousInRegisters(first));
    if (taken == kLeft) {
      return Finish(0);
    }
    int32_t d = kGroup;
    // A step while none crosses; a step with a crossing goes as two groups.
    while (taken == kTaken && d + kStep <= limit_) {
      const __m128 x0 = _mm_loadu_ps(input_ + d);
      const __m128 prev0 = Previous(d, x0);
      if (__builtin_expect(TakeStepWithoutCrossing(d, x0, prev0), 1)) {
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
    _mm_storeu_ps(output_ + d, oldest0);
    _mm_storeu_ps(output_ + d + 4, oldest1);
  }

  // The step of kStep samples from d when none of them crosses, is zero or NaN, or
  // follows a zero: moved, peak raised. False, with nothing done, otherwise.
  __attribute__((always_inline)) bool TakeStepWithoutCrossing(int32_t d, __m128 x0,
                                                              __m128 prev0) {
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
    if (__builtin_expect(_mm_movemask_ps(_mm_or_ps(ProductNotPositive(prev0, x0, zero_),
                                                   ProductNotPositive(prev1, x1, zero_))) == 0,
                         1)) {
      Move(d, x0, x1, oldest0, oldest1);
      top_ = _mm_max_ps(a0, top_);
      top_ = _mm_max_ps(a1, top_);
      return kTaken;
    }
    const __m128 low0 = ProductAtMostZero(prev0, x0, zero_);
    const __m128 low1 = ProductAtMostZero(prev1, x1, zero_);
    int hits = CrossingBits(prev0, low0, zero_) | (CrossingBits(prev1, low1, zero_) << 4);
    if (__builtin_expect((AnyZero(a0, a1) | at_.silentRun) != 0, 0)) {
      const int32_t silentRun = FollowSilence(ZeroBits(x0, x1, zero_), OrderedBits(x0, x1), hits);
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
  int32_t FollowSilence(int zeros, int ordered, int& hits) {
    const int32_t n = ring_.ringSize;
    const int32_t run = at_.silentRun;
    const int lead = std::countr_one(static_cast<unsigned>(zeros));
    const int trail = std::countl_one(static_cast<uint8_t>(zeros));
    if (run + lead < n) {
      return lead == kGroup ? run + kGroup : trail;
    }
    if (run < n) {
      ended_.Settle(ring_, at_, settings_);
      at_.StartAfresh();
      top_ = _mm_setzero_ps();
    }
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
           Reach(w_ + d + __builtin_ctz(static_cast<unsigned>(hits))) >
               ring_.ringSize - kGroupReach;
  }

  // The cells from the half-wave under way's start up to crossing, around the ring (N
  // for the whole ring).
  int64_t Reach(const float* crossing) const {
    const int64_t reach = crossing - at_.halfWaveStart;
    return reach <= 0 ? reach + ring_.ringSize : reach;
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
      const int c = __builtin_ctz(static_cast<unsigned>(hits));
      hits &= hits - 1;
      float* const cell = group + c;
      const __m128 take0 = _mm_andnot_ps(LanesBelow(from, 0), LanesBelow(c, 0));
      const __m128 take1 = _mm_andnot_ps(LanesBelow(from, 1), LanesBelow(c, 1));
      __m128 peak = _mm_max_ps(_mm_and_ps(take0, a0), top_);
      peak = _mm_max_ps(_mm_and_ps(take1, a1), peak);
      const float largest = LargestLane(peak);
      // An input of the mark's value is seen by its half-wave's peak (so are an infinity
      // and -FLT_MAX, taken as such to be safe), also by the one before the first
      // crossing.
      if (largest >= EmptyMark) {
        ended_.NoteMark();
      }
      if (at_.halfWaveStart != nullptr) {
        const int64_t reach = Reach(cell);
        if (ended_.Full()) {
          ended_.Settle(ring_, at_, settings_);
        }
        ended_.Add(at_.halfWaveStart, cell, largest);
        if (reach + remaining + kWaitMargin >= ring_.ringSize) {
          ended_.Settle(ring_, at_, settings_);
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
  // after them. Returns d.
  int32_t Finish(int32_t d) {
    ended_.Settle(ring_, at_, settings_);
    if (d > 0) {
      at_.writePos += d;
      at_.prevPos = at_.writePos - 1;
      at_.halfWavePeak = LargestLane(top_);
      // An input of the mark's value raises a peak to it (as does an infinity or
      // -FLT_MAX, taken as such to be safe); it is output N - 1 samples after it went in.
      at_.markHorizon = (ended_.MadeMark() || at_.halfWavePeak >= EmptyMark)
                            ? ring_.ringSize
                            : (at_.markHorizon > d ? at_.markHorizon - d : 0);
    }
    return d;
  }

  const TLimiterChannel& ring_;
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
  EndedHalfWaves& ended_;
};

// A stretch of groups from at.writePos, up to count samples; returns the samples taken.
template <bool kInPlace, bool kMarks>
int32_t MoveGroups(const TLimiterChannel& ring, TChannelState& at, const TLimiterProgram& settings,
                   const float* input, float* output, int32_t count) {
  const int64_t cells = ring.ringEnd - at.writePos - 1;  // the last output cell before ringEnd
  int32_t limit = cells < count ? static_cast<int32_t>(cells) : count;
  limit = limit < kMaxStretch ? limit : kMaxStretch;
  if (limit < kGroup) {
    return 0;
  }
  EndedHalfWaves ended(at.writePos);
  return GroupLoop<kInPlace, kMarks>(ring, at, settings, ended, input, output, limit).Run();
}
#endif

}  // namespace

void ProcessChannelSamples(TLimiterChannel& ch, const TLimiterProgram& settings,
                           const float* input, float* output, int32_t numSamples) {
  TChannelState at = ch;
  for (int32_t i = 0; i < numSamples; ++i) {
    output[i] = TakeSample<false>(ch, at, settings, input[i]);
  }
  at.markHorizon = ch.ringSize;
  static_cast<TChannelState&>(ch) = at;
}

void ProcessChannelBlock(TLimiterChannel& ch, const TLimiterProgram& settings, const float* input,
                         float* output, int32_t numSamples) {
  if (numSamples <= 0) {
    return;
  }
  TChannelState at = ch;
  int32_t i = 0;
#if HG_BLOCK_SSE2
  if (ch.ringSize >= kGroupRing) {
    // Outputs that share no sample with the inputs leave the inputs in place while the
    // block runs.
    const auto inputAt = reinterpret_cast<uintptr_t>(input);
    const auto outputAt = reinterpret_cast<uintptr_t>(output);
    const uintptr_t bytes = static_cast<uintptr_t>(numSamples) * sizeof(float);
    const bool inPlace = !(outputAt + bytes <= inputAt || inputAt + bytes <= outputAt);
    while (i < numSamples) {
      const float* const from = input + i;
      float* const to = output + i;
      const int32_t left = numSamples - i;
      const int32_t start = i;
      if (at.markHorizon > 0) {
        i += inPlace ? MoveGroups<true, true>(ch, at, settings, from, to, left)
                     : MoveGroups<false, true>(ch, at, settings, from, to, left);
      } else {
        i += inPlace ? MoveGroups<true, false>(ch, at, settings, from, to, left)
                     : MoveGroups<false, false>(ch, at, settings, from, to, left);
      }
      if (__builtin_expect(i - start == kMaxStretch, 0)) {
        continue;  // a whole stretch: the next one goes on from here
      }
      // Then up to a group's samples one by one: where the ring wraps, a group whose
      // crossing ends a long half-wave, or the end of the block.
      const int32_t stepEnd = numSamples - i < kGroup ? numSamples : i + kGroup;
      for (; i < stepEnd; ++i) {
        output[i] = TakeSample<true>(ch, at, settings, input[i]);
      }
    }
  }
#endif
  for (; i < numSamples; ++i) {
    output[i] = TakeSample<true>(ch, at, settings, input[i]);
  }
  static_cast<TChannelState&>(ch) = at;
}
