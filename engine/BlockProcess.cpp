#include "BlockProcess.h"

#include "TLimiterChannel.h"
#include "TLimiterProgram.h"

// SSE2, the x86_64 baseline, where there is; HG_BLOCK_SCALAR asks for the plain loops
// beside it (the tests build it so too).
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(HG_BLOCK_SCALAR)
#include <emmintrin.h>
#define HG_BLOCK_SSE2 1
#else
#define HG_BLOCK_SSE2 0
#endif

// The block-wise loop. A channel's block is cut at its zero crossings. Between two
// crossings nothing but the ring moves, so such a run is taken in contiguous spans (at
// most two per pass around the ring, and the one cell before ringEnd alone): one pass
// over a span tests for the crossing, stores the inputs into the cells from writePos on,
// outputs the cells one further, which hold the oldest samples, and raises the peak;
// the samples of the last four before a crossing go as vector lanes, the rest of the
// lanes stored back unchanged. The sample at a crossing is taken on its own: ring step,
// end of the half-wave (TLimiterChannel::FinishHalfWave, shared with the definition),
// new half-wave, peak, output. After a run of fewer than kSingleSteps samples (noise)
// the next samples are taken one by one first, which costs less than a span's set-up.
//
// State, held in locals during the block and stored back at its end:
//   w     : writePos, the cell that takes the next input
//   p     : the previous input as the ring holds it (*prevPos); a gain pass over the
//           whole ring may have scaled it, so it is re-read after every crossing
//   peak  : halfWavePeak, written back before every FinishHalfWave
// Within a run the previous input of a sample is the sample before it, kept in a
// register: in place, that input has already been overwritten by its output. Every input
// is read before the output of the same index is written.
//
// Exactness: the crossing test is the same float product and the same two comparisons
// per sample; the peak is the largest |x| over the run in the comparison |x| > peak,
// which skips a NaN and does not depend on the order of the samples; cells are copied
// and output by value, EmptyMark tested exactly (an input of FLT_MAX is output as 0.0
// also once the ring is full), so every bit equals the sample loop's. A ring of one cell
// (rates 8 to 15) outputs the sample just stored, possibly scaled by its own crossing;
// it takes the sample loop itself.

namespace {

// Samples taken one by one after a run shorter than this, before a span is set up.
constexpr int32_t kSingleSteps = 8;

bool IsCrossing(float p, float x) { return p * x <= 0.0f && p != 0.0f; }

float Magnitude(float x) { return x < 0.0f ? -x : x; }

float Held(float cell) { return cell == EmptyMark ? 0.0f : cell; }

// The sample-by-sample loop, for a ring of a single cell.
void ProcessSamples(TLimiterChannel& ch, const TLimiterProgram& settings, const float* input,
                    float* output, int32_t numSamples) {
  for (int32_t i = 0; i < numSamples; ++i) {
    const float x = input[i];
    *ch.writePos = x;
    const float p = *ch.prevPos;
    ch.prevPos = ch.writePos;
    if (++ch.writePos == ch.ringEnd) {
      ch.writePos = ch.ringBegin;
    }
    if (IsCrossing(p, x)) {
      if (ch.halfWaveStart != nullptr) {
        ch.FinishHalfWave(settings, ch.prevPos);
      }
      ch.halfWaveStart = ch.prevPos;
      ch.halfWavePeak = 0.0f;
    }
    const float magnitude = Magnitude(x);
    if (magnitude > ch.halfWavePeak) {
      ch.halfWavePeak = magnitude;
    }
    output[i] = Held(*ch.writePos);
  }
}

#if HG_BLOCK_SSE2
// The first lanes (0 to 4) of a four-sample move: write[j] = input[j], output[j] = the
// value write[j + 1] held (0.0 for EmptyMark) and the peak raised, for j < lanes; the
// other cells and outputs are stored back unchanged, which in place are the inputs not
// yet moved.
void MoveLanes(const float* input, float* output, float* write, int lanes, __m128& top) {
  alignas(16) static const uint32_t kFirstLanes[5][4] = {{0u, 0u, 0u, 0u},
                                                         {~0u, 0u, 0u, 0u},
                                                         {~0u, ~0u, 0u, 0u},
                                                         {~0u, ~0u, ~0u, 0u},
                                                         {~0u, ~0u, ~0u, ~0u}};
  const __m128 take = _mm_load_ps(reinterpret_cast<const float*>(kFirstLanes[lanes]));
  const __m128 x = _mm_loadu_ps(input);
  const __m128 oldest = _mm_loadu_ps(write + 1);
  const __m128 cells = _mm_loadu_ps(write);
  _mm_storeu_ps(write, _mm_or_ps(_mm_and_ps(take, x), _mm_andnot_ps(take, cells)));
  const __m128 held = _mm_andnot_ps(_mm_cmpeq_ps(oldest, _mm_set1_ps(EmptyMark)), oldest);
  const __m128 kept = _mm_loadu_ps(output);
  _mm_storeu_ps(output, _mm_or_ps(_mm_and_ps(take, held), _mm_andnot_ps(take, kept)));
  top = _mm_max_ps(_mm_and_ps(take, _mm_andnot_ps(_mm_set1_ps(-0.0f), x)), top);
}
#endif

// Moves inputs through contiguous cells until the first crossing or count: write[d] =
// input[d] and output[d] = the value write[d + 1] held before (0.0 for EmptyMark), d in
// order, each input read before its output is written. p is the previous input on entry
// and the last one moved on return; peak is raised by the magnitudes moved. Returns the
// number moved: the index of the crossing (p is then not updated), or count.
int32_t MoveSpan(const float* input, float* output, float* write, int32_t count, float& p,
                 float& peak) {
  int32_t d = 0;
#if HG_BLOCK_SSE2
  if (count >= 8) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 mark = _mm_set1_ps(EmptyMark);
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 last = _mm_set1_ps(p);
    __m128 top = _mm_set1_ps(peak);
    bool crossed = false;
    // Eight samples a step: the crossing test of both halves first, then the moves.
    for (; d + 8 <= count; d += 8) {
      const __m128 x0 = _mm_loadu_ps(input + d);
      const __m128 x1 = _mm_loadu_ps(input + d + 4);
      // The previous inputs (last[3], x[0], x[1], x[2]) from registers: in place, the
      // input before x has already been overwritten by its output.
      const __m128 prev0 = _mm_shuffle_ps(_mm_shuffle_ps(last, x0, _MM_SHUFFLE(0, 0, 3, 3)), x0,
                                          _MM_SHUFFLE(2, 1, 2, 0));
      const __m128 prev1 = _mm_shuffle_ps(_mm_shuffle_ps(x0, x1, _MM_SHUFFLE(0, 0, 3, 3)), x1,
                                          _MM_SHUFFLE(2, 1, 2, 0));
      const __m128 hit0 =
          _mm_and_ps(_mm_cmple_ps(_mm_mul_ps(prev0, x0), zero), _mm_cmpneq_ps(prev0, zero));
      const __m128 hit1 =
          _mm_and_ps(_mm_cmple_ps(_mm_mul_ps(prev1, x1), zero), _mm_cmpneq_ps(prev1, zero));
      const int hits = _mm_movemask_ps(hit0) | (_mm_movemask_ps(hit1) << 4);
      if (hits != 0) {
        // The samples before the crossing, in place of lanes: the cells and outputs of
        // the lanes from the crossing on keep what they hold.
        const int before = __builtin_ctz(static_cast<unsigned>(hits));
        if (before >= 4) {
          MoveLanes(input + d, output + d, write + d, 4, top);
        }
        MoveLanes(input + d + (before & 4), output + d + (before & 4), write + d + (before & 4),
                  before & 3, top);
        d += before;
        crossed = true;
        break;
      }
      const __m128 oldest0 = _mm_loadu_ps(write + d + 1);
      const __m128 oldest1 = _mm_loadu_ps(write + d + 5);
      _mm_storeu_ps(write + d, x0);
      _mm_storeu_ps(write + d + 4, x1);
      _mm_storeu_ps(output + d, _mm_andnot_ps(_mm_cmpeq_ps(oldest0, mark), oldest0));
      _mm_storeu_ps(output + d + 4, _mm_andnot_ps(_mm_cmpeq_ps(oldest1, mark), oldest1));
      // max(a, b) is a > b ? a : b, so a NaN magnitude keeps the lane's peak.
      top = _mm_max_ps(_mm_andnot_ps(sign, x0), top);
      top = _mm_max_ps(_mm_andnot_ps(sign, x1), top);
      last = x1;
    }
    // The lanes hold no NaN and no -0, so the order of these maxima does not matter.
    top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(1, 0, 3, 2)));
    top = _mm_max_ps(top, _mm_shuffle_ps(top, top, _MM_SHUFFLE(2, 3, 0, 1)));
    peak = _mm_cvtss_f32(top);
    p = _mm_cvtss_f32(_mm_shuffle_ps(last, last, _MM_SHUFFLE(3, 3, 3, 3)));
    if (crossed) {
      return d;
    }
  }
#endif
  for (; d < count; ++d) {
    const float x = input[d];
    if (IsCrossing(p, x)) {
      break;
    }
    const float oldest = write[d + 1];
    write[d] = x;
    output[d] = Held(oldest);
    const float magnitude = Magnitude(x);
    if (magnitude > peak) {
      peak = magnitude;
    }
    p = x;
  }
  return d;
}

// Moves inputs through the ring from w until the first crossing or count; returns the
// number moved. Spans end where the output cell wraps; the cell before ringEnd is taken
// alone, its output being ringBegin's cell.
int32_t MoveRun(float* ringBegin, float* ringEnd, float*& w, const float* input, float* output,
                int32_t count, float& p, float& peak) {
  int32_t done = 0;
  while (done < count) {
    if (w + 1 == ringEnd) {
      const float x = input[done];
      if (IsCrossing(p, x)) {
        return done;
      }
      const float oldest = *ringBegin;
      *w = x;
      output[done] = Held(oldest);
      const float magnitude = Magnitude(x);
      if (magnitude > peak) {
        peak = magnitude;
      }
      p = x;
      w = ringBegin;
      ++done;
      continue;
    }
    const int32_t room = static_cast<int32_t>(ringEnd - (w + 1));
    const int32_t span = count - done < room ? count - done : room;
    const int32_t moved = MoveSpan(input + done, output + done, w, span, p, peak);
    w += moved;
    done += moved;
    if (moved < span) {
      return done;
    }
  }
  return done;
}

}  // namespace

void ProcessChannelBlock(TLimiterChannel& ch, const TLimiterProgram& settings, const float* input,
                         float* output, int32_t numSamples) {
  if (numSamples <= 0) {
    return;
  }
  if (ch.ringSize == 1) {
    ProcessSamples(ch, settings, input, output, numSamples);
    return;
  }
  float* const ringBegin = ch.ringBegin;
  float* const ringEnd = ch.ringEnd;
  float* w = ch.writePos;
  float p = *ch.prevPos;
  float peak = ch.halfWavePeak;
  int32_t i = 0;
  bool dense = false;
  while (i < numSamples) {
    // After a short run the next samples are taken one by one: dense crossings (noise)
    // end here without the set-up of a span.
    const int32_t runStart = i;
    const int32_t steps = dense ? kSingleSteps : 0;
    const int32_t stepsEnd = numSamples - i < steps ? numSamples : i + steps;
    int32_t c = numSamples;
    for (; i < stepsEnd; ++i) {
      const float x = input[i];
      if (IsCrossing(p, x)) {
        c = i;
        break;
      }
      float* const next = (w + 1 == ringEnd) ? ringBegin : w + 1;
      const float oldest = *next;
      *w = x;
      output[i] = Held(oldest);
      w = next;
      const float magnitude = Magnitude(x);
      if (magnitude > peak) {
        peak = magnitude;
      }
      p = x;
    }
    if (i == stepsEnd && i < numSamples) {
      // A longer run: moved in spans up to its crossing.
      c = i + MoveRun(ringBegin, ringEnd, w, input + i, output + i, numSamples - i, p, peak);
    }
    dense = c - runStart < kSingleSteps;
    if (c == numSamples) {
      break;
    }
    const float x = input[c];
    float* const cell = w;
    *cell = x;
    if (++w == ringEnd) {
      w = ringBegin;
    }
    if (ch.halfWaveStart != nullptr) {
      ch.halfWavePeak = peak;
      ch.FinishHalfWave(settings, cell);
    }
    ch.halfWaveStart = cell;
    peak = 0.0f;
    const float magnitude = Magnitude(x);
    if (magnitude > peak) {
      peak = magnitude;
    }
    output[c] = Held(*w);
    p = *cell;
    i = c + 1;
  }
  ch.writePos = w;
  ch.prevPos = (w == ringBegin ? ringEnd : w) - 1;
  ch.halfWavePeak = peak;
}
