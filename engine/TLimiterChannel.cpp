// SPDX-License-Identifier: MIT
#include "TLimiterChannel.h"

#include <new>

#include "BlockProcess.h"
#include "LaneSteps.h"

namespace {

// The state of a channel whose ring of ringCells cells starting at ring is empty: writing
// at its first cell, no gain pass, no half-wave under way, envelope 1.0, no reduction
// seen, no silence counted; the first input is compared with *seed.
TChannelState EmptyState(float* ring, float* seed, int32_t ringCells) {
  return TChannelState{
      ring, seed, nullptr, nullptr, 0.0f, 1.0f, 0, nullptr, 0.0f, 0.0f, TMarkHorizon{ringCells},
      1.0f, 0};
}

}  // namespace

TLimiterChannel::TLimiterChannel(int32_t ringCells)
    : TChannelState(EmptyState(nullptr, &prevSeed, ringCells)),
      ringBegin(nullptr),
      ringEnd(nullptr),
      prevSeed(0.0f),
      ringSize(ringCells),
      pairList(nullptr),
      pairWait(0) {
  if (ringCells < 1) {
    throw std::bad_alloc();
  }
  ringBegin = new float[static_cast<uint32_t>(ringCells) + kSpareCells];
  try {
    pairList = NewPairList();
  } catch (...) {
    delete[] ringBegin;
    throw;
  }
  ringEnd = ringBegin + ringCells;
  Clear();
}

void TLimiterChannel::Clear() {
  static_cast<TChannelState&>(*this) = EmptyState(ringBegin, &prevSeed, ringSize);
  prevSeed = 0.0f;
  for (float* cell = ringBegin; cell != ringEnd; ++cell) {
    *cell = EmptyMark;
  }
  for (float* cell = ringEnd; cell != ringEnd + kSpareCells; ++cell) {
    *cell = 0.0f;
  }
}

TLimiterChannel::~TLimiterChannel() {
  DeletePairList(pairList);
  delete[] ringBegin;
}

int32_t TLimiterChannel::NumSamplesHeld() const {
  if (ringEnd[-1] != EmptyMark) {
    return ringSize - 1;
  }
  int32_t empty = 0;
  for (const float* cell = ringBegin; cell != ringEnd; ++cell) {
    empty += (*cell == EmptyMark) ? 1 : 0;
  }
  return ringSize - empty;
}

THalfWaveGain TRing::FinishHalfWave(TChannelState& state, const TLimiterProgram& settings,
                                    float* crossing) const {
  const THalfWaveGain g = state.HalfWaveGain(settings, state.halfWavePeak);
  if (g.silence) {
    SilencePass(state, state.halfWaveStart, crossing);
  } else if (g.factor != 1.0f) {
    GainPass(state, state.halfWaveStart, crossing, g.factor);
  }
  return g;
}

namespace {

// The cells from `from` up to `to`, wrapping at the ring's end, in at most two contiguous
// spans (when the two are the same cell, once around the ring), each set to +0.0;
// records the pass in state's gainPos and gainEnd.
void ZeroCells(TChannelState& state, float* ringBegin, float* ringEnd, float* from, float* to) {
  state.gainEnd = to;
  if (from >= to) {
    for (; from != ringEnd; ++from) {
      *from = 0.0f;
    }
    from = ringBegin;
  }
  for (; from != to; ++from) {
    *from = 0.0f;
  }
  state.gainPos = to;
}

}  // namespace

void TRing::GainPass(TChannelState& state, float* from, float* to, float g) const {
  state.gainEnd = to;
  if (from >= to) {
    hg::block::ScaleCells(from, end, g);
    from = begin;
  }
  hg::block::ScaleCells(from, to, g);
  state.gainPos = to;
}

void TRing::SilencePass(TChannelState& state, float* from, float* to) const {
  ZeroCells(state, begin, end, from, to);
}
