#include "TLimiterChannel.h"

#include <new>

TLimiterChannel::TLimiterChannel(int32_t ringCells)
    : ringBegin(nullptr),
      writePos(nullptr),
      prevPos(&prevSeed),
      ringEnd(nullptr),
      gainPos(nullptr),
      gainEnd(nullptr),
      prevSeed(0.0f),
      ringSize(ringCells),
      halfWavePeak(0.0f),
      envelope(1.0f),
      releaseCount(0),
      halfWaveStart(nullptr),
      attackLog(0.0f),
      releasing(0.0f),
      markHorizon(ringCells) {
  if (ringCells < 1) {
    throw std::bad_alloc();
  }
  ringBegin = new float[static_cast<uint32_t>(ringCells) + kSpareCells];
  writePos = ringBegin;
  ringEnd = ringBegin + ringCells;
  for (float* cell = ringBegin; cell != ringEnd; ++cell) {
    *cell = EmptyMark;
  }
  for (float* cell = ringEnd; cell != ringEnd + kSpareCells; ++cell) {
    *cell = 0.0f;
  }
}

TLimiterChannel::~TLimiterChannel() { delete[] ringBegin; }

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

void TLimiterChannel::FinishHalfWave(const TLimiterProgram& settings, float* crossing) {
  const THalfWaveGain g = HalfWaveGain(settings, halfWavePeak);
  if (g.factor != 1.0f) {
    if (g.silence) {
      SilencePass(halfWaveStart, crossing);
    } else {
      GainPass(halfWaveStart, crossing, g.factor);
    }
  }
}

void TLimiterChannel::GainPass(float* from, float* to, float g) {
  gainPos = from;
  gainEnd = to;
  // The cells from `from` up to `to`, wrapping at ringEnd, in at most two contiguous
  // spans; when the two are the same cell the pass goes once around the ring.
  float* pos = from;
  if (pos >= to) {
    for (; pos != ringEnd; ++pos) {
      *pos *= g;
    }
    pos = ringBegin;
  }
  for (; pos != to; ++pos) {
    *pos *= g;
  }
  gainPos = pos;
}

void TLimiterChannel::SilencePass(float* from, float* to) {
  gainPos = from;
  gainEnd = to;
  float* pos = from;
  if (pos >= to) {
    for (; pos != ringEnd; ++pos) {
      *pos = 0.0f;
    }
    pos = ringBegin;
  }
  for (; pos != to; ++pos) {
    *pos = 0.0f;
  }
  gainPos = pos;
}
