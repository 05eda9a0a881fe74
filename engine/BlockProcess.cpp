#include "BlockProcess.h"

#include <cstdint>

#include "TLimiterChannel.h"
#include "TLimiterProgram.h"

// SSE2, the x86_64 baseline, where there is; HG_BLOCK_SCALAR asks for the sample steps
// alone (the tests build it so too).
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(HG_BLOCK_SCALAR)
#include <emmintrin.h>
#define HG_BLOCK_SSE2 1
#else
#define HG_BLOCK_SSE2 0
#endif

// The block-wise loop. A channel's block goes through the ring in contiguous stretches
// (from writePos up to the cell before ringEnd), sixteen samples a step while none of
// them crosses zero, eight at a time around a crossing. A step is one SSE2 pass: the
// crossing test of its samples against their previous inputs, the moves (the inputs
// into their cells; the outputs from the cells one further, read before those are
// written) and the lane-wise peak. Each crossing in a group of eight ends its half-wave:
// the peak over the half-wave's lanes goes with the half-wave into a short list
// (EndedHalfWaves), which at the end of the stretch works out the gains in order
// (TLimiterChannel::HalfWaveGain, shared with the sample loop) and then runs the passes.
//
// Why the order may differ from the sample-by-sample one:
//  - A group's moves before the ends of its half-waves: a gain pass covers the D cells
//    before its crossing's cell (D = the distance from halfWaveStart around the ring,
//    N for the whole ring), and the group's later output cells lie at most eight cells
//    after that cell, so a group is taken whole only while D <= N - 9; a half-wave
//    ending inside a group is shorter than eight.
//  - A half-wave waiting in the list: until the end of the stretch the samples still to
//    come are read from and written to cells at most that many cells after its crossing,
//    so it waits only while D plus those (and a margin) stays below N; else the list is
//    settled there. The gains depend on the peaks and the settings, not on the cells.
// Half-waves of nearly N samples or more, where the ring wraps, the end of a block and
// rings of fewer than kGroupRing cells take the samples one by one (Step), exactly as
// the sample loop does.
//
// The empty mark: an output is 0.0 where its cell holds EmptyMark's value. Such a cell
// is one not yet written, an input of that value, or a cell scaled onto it by a factor
// outside 0..1; markHorizon counts the samples during which one may still be output,
// and only then are the outputs tested.
//
// Exactness: the crossing test is the same float product and the same two comparisons
// per sample; the peak is the largest |x| of the half-wave's samples in the comparison
// |x| > peak, which skips a NaN and does not depend on the order of the samples (a
// lane-wise maximum whose lanes hold no NaN); cells are copied and scaled by value. In
// place, the previous input of a group's first sample comes from registers (its input
// has already been overwritten by its output), and every input of a step is read before
// the step's outputs are written.

namespace {

// Rings shorter than this take every sample one by one.
constexpr int32_t kGroupRing = 32;

bool IsCrossing(float p, float x) { return p * x <= 0.0f && p != 0.0f; }

float Magnitude(float x) { return x < 0.0f ? -x : x; }

float Held(float cell) { return cell == EmptyMark ? 0.0f : cell; }

// The channel's ring position and peak while a block runs, written back at its end.
struct Cursor {
  float* write;     // writePos
  float* prev;      // prevPos
  float peak;       // halfWavePeak
  int32_t horizon;  // markHorizon
};

// A gain factor that can scale a cell onto EmptyMark's value: only one above 1 or below 0
// (or NaN, taken as such to be safe); one within 0..1 never makes a magnitude larger.
bool CanMakeMark(float g) { return !(g >= 0.0f && g <= 1.0f); }

// One sample, as the sample loop takes it: ring step, crossing test, end of the
// half-wave, peak; returns the output.
float Step(TLimiterChannel& ch, const TLimiterProgram& settings, Cursor& at, float x) {
  float* const cell = at.write;
  *cell = x;
  const float p = *at.prev;
  at.prev = cell;
  at.write = (cell + 1 == ch.ringEnd) ? ch.ringBegin : cell + 1;
  at.horizon = x == EmptyMark ? ch.ringSize : (at.horizon > 0 ? at.horizon - 1 : 0);
  if (IsCrossing(p, x)) {
    if (ch.halfWaveStart != nullptr) {
      // FinishHalfWave, in its two halves, to see the factor.
      const THalfWaveGain g = ch.HalfWaveGain(settings, at.peak);
      if (g.factor != 1.0f) {
        if (g.silence) {
          ch.SilencePass(ch.halfWaveStart, cell);
        } else {
          ch.GainPass(ch.halfWaveStart, cell, g.factor);
          if (CanMakeMark(g.factor)) {
            at.horizon = ch.ringSize;
          }
        }
      }
    }
    ch.halfWaveStart = cell;
    at.peak = 0.0f;
  }
  const float magnitude = Magnitude(x);
  if (magnitude > at.peak) {
    at.peak = magnitude;
  }
  return Held(*at.write);
}

#if HG_BLOCK_SSE2
// Lanes below k of a group of eight, as two masks of four lanes.
alignas(16) const uint32_t kLanesBelow[9][8] = {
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

// The gain pass of TLimiterChannel::GainPass in steps of sixteen and eight: cells from to end
// multiplied by g; the cells of the last group past end (spare cells past ringEnd, or
// the next half-wave's) are stored back unchanged.
void ScaleCells(float* cell, const float* end, __m128 g) {
  const int64_t count = end - cell;
  int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    _mm_storeu_ps(cell + i, _mm_mul_ps(_mm_loadu_ps(cell + i), g));
    _mm_storeu_ps(cell + i + 4, _mm_mul_ps(_mm_loadu_ps(cell + i + 4), g));
    _mm_storeu_ps(cell + i + 8, _mm_mul_ps(_mm_loadu_ps(cell + i + 8), g));
    _mm_storeu_ps(cell + i + 12, _mm_mul_ps(_mm_loadu_ps(cell + i + 12), g));
  }
  if (i + 8 <= count) {
    _mm_storeu_ps(cell + i, _mm_mul_ps(_mm_loadu_ps(cell + i), g));
    _mm_storeu_ps(cell + i + 4, _mm_mul_ps(_mm_loadu_ps(cell + i + 4), g));
    i += 8;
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

void RunPass(TLimiterChannel& ch, float* from, float* to, float g) {
  const __m128 gain = _mm_set1_ps(g);
  ch.gainEnd = to;
  if (from >= to) {
    ScaleCells(from, ch.ringEnd, gain);
    from = ch.ringBegin;
  }
  ScaleCells(from, to, gain);
  ch.gainPos = to;
}

// Half-waves that have ended but whose gain is still to be worked out and applied.
// From its end until the list is settled no cell of such a half-wave is read or
// written (its reach plus the samples still to come stays below N), so it can wait;
// settling them together lets the processor overlap their release steps, which do
// not wait on one another.
class EndedHalfWaves {
 public:
  bool Full() const { return count_ == kCapacity; }
  // The gain is worked out when the list is settled.
  void Add(float* from, float* to, float peak) {
    Ended& e = ended_[count_++];
    e.from = from;
    e.to = to;
    e.peak = peak;
  }
  // In order: the gain state of each, as at its end, then their passes; the gains do
  // not depend on the cells, so the two can go in separate sweeps. Out of line: the
  // loop calls it once a stretch, and the ends of half-waves stay small enough to inline.
  __attribute__((noinline)) void Settle(TLimiterChannel& ch, const TLimiterProgram& settings) {
    for (int32_t i = 0; i < count_; ++i) {
      ended_[i].gain = ch.HalfWaveGain(settings, ended_[i].peak);
    }
    for (int32_t i = 0; i < count_; ++i) {
      const Ended& e = ended_[i];
      if (e.gain.factor != 1.0f) {
        if (e.gain.silence) {
          ch.SilencePass(e.from, e.to);
        } else {
          RunPass(ch, e.from, e.to, e.gain.factor);
          madeMark_ = madeMark_ || CanMakeMark(e.gain.factor);
        }
      }
    }
    count_ = 0;
  }
  // Whether a pass settled so far may have scaled a cell onto EmptyMark's value, or an
  // ended half-wave held an input of it.
  bool MadeMark() const { return madeMark_; }
  void NoteMark() { madeMark_ = true; }

 private:
  static constexpr int32_t kCapacity = 64;
  struct Ended {
    float* from;
    float* to;
    float peak;
    THalfWaveGain gain;
  };
  Ended ended_[kCapacity];
  int32_t count_ = 0;
  bool madeMark_ = false;
};

// Ends the half-waves whose crossings are the set bits of hits in the group whose first
// cell is group (its moves done): for each, the peak over its lanes and the earlier
// lanes' maxima in top; the half-wave waits in the list where it may, else the list is
// settled and the half-wave with it. remaining counts the samples from the group on
// that the caller may still move. Returns the lane maxima of the half-wave under way
// after the group.
inline __attribute__((always_inline)) __m128 EndHalfWaves(TLimiterChannel& ch,
                                                          const TLimiterProgram& settings,
                                                          float* group, int hits, __m128 a0,
                                                          __m128 a1, __m128 top,
                                                          int64_t remaining,
                                                          EndedHalfWaves& ended) {
  const int64_t n = ch.ringSize;
  int from = 0;
  do {
    const int c = __builtin_ctz(static_cast<unsigned>(hits));
    hits &= hits - 1;
    float* const cell = group + c;
    const __m128 take0 = _mm_andnot_ps(LanesBelow(from, 0), LanesBelow(c, 0));
    const __m128 take1 = _mm_andnot_ps(LanesBelow(from, 1), LanesBelow(c, 1));
    __m128 peak = _mm_max_ps(_mm_and_ps(take0, a0), top);
    peak = _mm_max_ps(_mm_and_ps(take1, a1), peak);
    const float largest = LargestLane(peak);
    // An input of the mark's value is seen by its half-wave's peak (so are an infinity
    // and -FLT_MAX, taken as such to be safe), also by the one before the first crossing.
    if (largest >= EmptyMark) {
      ended.NoteMark();
    }
    float* const start = ch.halfWaveStart;
    if (start != nullptr) {
      int64_t reach = cell - start;
      if (reach <= 0) {
        reach += n;
      }
      if (ended.Full()) {
        ended.Settle(ch, settings);
      }
      ended.Add(start, cell, largest);
      if (reach + remaining + 16 >= n) {
        ended.Settle(ch, settings);
      }
    }
    ch.halfWaveStart = cell;
    top = _mm_setzero_ps();
    from = c;
  } while (hits != 0);
  top = _mm_max_ps(_mm_andnot_ps(LanesBelow(from, 0), a0), top);
  return _mm_max_ps(_mm_andnot_ps(LanesBelow(from, 1), a1), top);
}

// The end of a call of MoveGroups that took d samples: the waiting half-waves settled,
// the cursor after them. Returns d.
int32_t Finish(TLimiterChannel& ch, const TLimiterProgram& settings, EndedHalfWaves& ended,
               Cursor& at, __m128 top, int32_t d) {
  ended.Settle(ch, settings);
  if (d > 0) {
    at.write += d;
    at.prev = at.write - 1;
    at.peak = LargestLane(top);
    // An input of the mark's value raises a peak to it (as does an infinity or -FLT_MAX,
    // taken as such to be safe); it is output N - 1 samples after it went in.
    at.horizon = (ended.MadeMark() || at.peak >= EmptyMark)
                     ? ch.ringSize
                     : (at.horizon > d ? at.horizon - d : 0);
  }
  return d;
}

// Takes whole steps and groups from at.write on, up to count samples, while their cells
// lie before ringEnd; stops before a group whose first crossing ends a half-wave whose
// pass could reach the group's later output cells, and (outputs untested) after one
// whose settled passes may have put the mark into a cell. kInPlace: the outputs may
// overwrite the inputs; kMarks: the outputs are tested for the mark. Returns the number
// of samples taken (a multiple of eight).
template <bool kInPlace, bool kMarks>
int32_t MoveGroups(TLimiterChannel& ch, const TLimiterProgram& settings, const float* input,
                   float* output, int32_t count, Cursor& at) {
  float* const w = at.write;
  const int64_t cells = ch.ringEnd - w - 1;  // the last output cell must lie before ringEnd
  const int32_t limit = cells < count ? static_cast<int32_t>(cells) : count;
  if (limit < 8) {
    return 0;
  }
  const int64_t n = ch.ringSize;
  __m128 zero = _mm_setzero_ps();
  __m128 mark = _mm_set1_ps(EmptyMark);
  __m128 sign = _mm_set1_ps(-0.0f);
  // Kept in registers through the loop rather than built anew in every group.
  __asm__("" : "+x"(zero), "+x"(mark), "+x"(sign));
  __m128 last = _mm_set1_ps(*at.prev);
  // max(a, b) is a > b ? a : b, so a NaN magnitude in a keeps the lane's peak in b.
  __m128 top = _mm_set1_ps(at.peak);
  EndedHalfWaves ended;
  // The inputs into their cells, the cells one further out (EmptyMark as 0.0, where a
  // cell may hold it).
  const auto move = [&](int32_t d, __m128 x0, __m128 x1, __m128 oldest0, __m128 oldest1) {
    _mm_storeu_ps(w + d, x0);
    _mm_storeu_ps(w + d + 4, x1);
    if (kMarks) {
      oldest0 = _mm_andnot_ps(_mm_cmpeq_ps(oldest0, mark), oldest0);
      oldest1 = _mm_andnot_ps(_mm_cmpeq_ps(oldest1, mark), oldest1);
    }
    _mm_storeu_ps(output + d, oldest0);
    _mm_storeu_ps(output + d + 4, oldest1);
  };
  // One group of eight from d, x0 its first four inputs and prev0 their previous ones:
  // taken (and the last of this call), or left to be taken sample by sample.
  enum Taken { kTaken, kTakenLast, kLeft };
  const auto group = [&](int32_t d, __m128 x0, __m128 prev0) __attribute__((always_inline)) {
    const __m128 x1 = _mm_loadu_ps(input + d + 4);
    const __m128 prev1 = _mm_loadu_ps(input + d + 3);
    const __m128 oldest0 = _mm_loadu_ps(w + d + 1);
    const __m128 oldest1 = _mm_loadu_ps(w + d + 5);
    const __m128 low0 = _mm_cmple_ps(_mm_mul_ps(prev0, x0), zero);
    const __m128 low1 = _mm_cmple_ps(_mm_mul_ps(prev1, x1), zero);
    const __m128 a0 = _mm_andnot_ps(sign, x0);
    const __m128 a1 = _mm_andnot_ps(sign, x1);
    last = x1;
    if (__builtin_expect(_mm_movemask_ps(_mm_or_ps(low0, low1)) == 0, 1)) {
      move(d, x0, x1, oldest0, oldest1);
      top = _mm_max_ps(a0, top);
      top = _mm_max_ps(a1, top);
      return kTaken;
    }
    // A product of zero or less: a crossing where the previous input is not zero.
    const int hits = _mm_movemask_ps(_mm_and_ps(low0, _mm_cmpneq_ps(prev0, zero))) |
                     (_mm_movemask_ps(_mm_and_ps(low1, _mm_cmpneq_ps(prev1, zero))) << 4);
    if (hits != 0 && ch.halfWaveStart != nullptr) {
      const float* const crossing = w + d + __builtin_ctz(static_cast<unsigned>(hits));
      int64_t reach = crossing - ch.halfWaveStart;
      if (reach <= 0) {
        reach += n;
      }
      if (reach > n - 9) {
        return kLeft;
      }
    }
    move(d, x0, x1, oldest0, oldest1);
    if (hits == 0) {
      top = _mm_max_ps(a0, top);
      top = _mm_max_ps(a1, top);
    } else {
      top = EndHalfWaves(ch, settings, w + d, hits, a0, a1, top, limit - d, ended);
      if (!kMarks && ended.MadeMark()) {
        // A pass run already may have put the mark into a cell output later in this
        // call: the caller goes on with the outputs tested.
        return kTakenLast;
      }
    }
    return kTaken;
  };
  // The previous inputs of a group: (last[3], x[0], x[1], x[2]) from registers for the
  // first group (its first previous input is the ring's) and in place (the input before
  // x0 has been overwritten by its output); else from the input. x[3..6] always from the
  // input, none of whose outputs has been written yet.
  const auto previous = [&](__m128 x0) __attribute__((always_inline)) {
    return _mm_shuffle_ps(_mm_shuffle_ps(last, x0, _MM_SHUFFLE(0, 0, 3, 3)), x0,
                          _MM_SHUFFLE(2, 1, 2, 0));
  };
  int32_t d = 0;
  const __m128 first = _mm_loadu_ps(input);
  Taken taken = group(0, first, previous(first));
  if (taken == kLeft) {
    return Finish(ch, settings, ended, at, top, 0);
  }
  d = 8;
  // Sixteen samples a step while none crosses; a step with a crossing goes as two groups.
  while (taken == kTaken && d + 16 <= limit) {
    const __m128 x0 = _mm_loadu_ps(input + d);
    const __m128 x1 = _mm_loadu_ps(input + d + 4);
    const __m128 x2 = _mm_loadu_ps(input + d + 8);
    const __m128 x3 = _mm_loadu_ps(input + d + 12);
    const __m128 prev0 = kInPlace ? previous(x0) : _mm_loadu_ps(input + d - 1);
    const __m128 low0 = _mm_cmple_ps(_mm_mul_ps(prev0, x0), zero);
    const __m128 low1 = _mm_cmple_ps(_mm_mul_ps(_mm_loadu_ps(input + d + 3), x1), zero);
    const __m128 low2 = _mm_cmple_ps(_mm_mul_ps(_mm_loadu_ps(input + d + 7), x2), zero);
    const __m128 low3 = _mm_cmple_ps(_mm_mul_ps(_mm_loadu_ps(input + d + 11), x3), zero);
    if (__builtin_expect(
            _mm_movemask_ps(_mm_or_ps(_mm_or_ps(low0, low1), _mm_or_ps(low2, low3))) == 0, 1)) {
      const __m128 oldest0 = _mm_loadu_ps(w + d + 1);
      const __m128 oldest1 = _mm_loadu_ps(w + d + 5);
      const __m128 oldest2 = _mm_loadu_ps(w + d + 9);
      const __m128 oldest3 = _mm_loadu_ps(w + d + 13);
      move(d, x0, x1, oldest0, oldest1);
      move(d + 8, x2, x3, oldest2, oldest3);
      top = _mm_max_ps(_mm_andnot_ps(sign, x0), top);
      top = _mm_max_ps(_mm_andnot_ps(sign, x1), top);
      top = _mm_max_ps(_mm_andnot_ps(sign, x2), top);
      top = _mm_max_ps(_mm_andnot_ps(sign, x3), top);
      last = x3;
      d += 16;
      continue;
    }
    taken = group(d, x0, prev0);
    if (taken == kLeft) {
      break;
    }
    d += 8;
    if (taken == kTaken) {
      taken = group(d, x2, kInPlace ? previous(x2) : _mm_loadu_ps(input + d - 1));
      if (taken == kLeft) {
        break;
      }
      d += 8;
    }
  }
  if (taken == kTaken && d + 8 <= limit) {
    const __m128 x0 = _mm_loadu_ps(input + d);
    taken = group(d, x0, kInPlace ? previous(x0) : _mm_loadu_ps(input + d - 1));
    if (taken != kLeft) {
      d += 8;
    }
  }
  return Finish(ch, settings, ended, at, top, d);
}
#endif

}  // namespace

void ProcessChannelBlock(TLimiterChannel& ch, const TLimiterProgram& settings, const float* input,
                         float* output, int32_t numSamples) {
  if (numSamples <= 0) {
    return;
  }
  Cursor at{ch.writePos, ch.prevPos, ch.halfWavePeak, ch.markHorizon};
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
      if (at.horizon > 0) {
        i += inPlace ? MoveGroups<true, true>(ch, settings, from, to, left, at)
                     : MoveGroups<false, true>(ch, settings, from, to, left, at);
      } else {
        i += inPlace ? MoveGroups<true, false>(ch, settings, from, to, left, at)
                     : MoveGroups<false, false>(ch, settings, from, to, left, at);
      }
      // Then up to eight samples one by one: where the ring wraps, a group whose
      // crossing ends a long half-wave, or the end of the block.
      const int32_t stepEnd = numSamples - i < 8 ? numSamples : i + 8;
      for (; i < stepEnd; ++i) {
        output[i] = Step(ch, settings, at, input[i]);
      }
    }
  }
#endif
  for (; i < numSamples; ++i) {
    output[i] = Step(ch, settings, at, input[i]);
  }
  ch.writePos = at.write;
  ch.prevPos = at.prev;
  ch.halfWavePeak = at.peak;
  ch.markHorizon = at.horizon;
}
