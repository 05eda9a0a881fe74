#pragma once

#include <cfloat>
#include <cstdint>

struct TLimiterProgram;

// The value of a delay-line cell that has not yet received a sample. Such a cell is
// output as 0.0 and not counted as held; an input of exactly FLT_MAX looks the same.
inline constexpr float EmptyMark = FLT_MAX;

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
  static constexpr uint32_t kSpareCells = 4;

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
  // and multiplies it into the half-wave's cells. Requires halfWaveStart != null.
  void FinishHalfWave(const TLimiterProgram& settings, float* crossing);

  // The two halves of FinishHalfWave. HalfWaveGain updates the gain state for the
  // half-wave under way and returns its gain factor, exactly 1.0 when no cell is to be
  // scaled. GainPass multiplies the cells from `from` up to `to` (wrapping at ringEnd;
  // the whole ring when the two are equal) by g. The block-wise loop runs a pass later
  // than the half-wave's end where no cell it covers is read or written in between.
  float HalfWaveGain(const TLimiterProgram& settings);
  void GainPass(float* from, float* to, float g);
};
