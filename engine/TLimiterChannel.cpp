#include "TLimiterChannel.h"

#include <bit>
#include <new>

#include "ExactMath.h"
#include "TLimiterProgram.h"

namespace {

// The next float toward zero: a finite non-zero value one unit in the last place smaller
// in magnitude (an infinity becomes FLT_MAX). Zero and NaN are returned unchanged.
float NextTowardZero(float g) {
  if (g == 0.0f || g != g) {
    return g;
  }
  return std::bit_cast<float>(std::bit_cast<uint32_t>(g) - 1u);
}

}  // namespace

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
      releasing(0.0f) {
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
  const float g = HalfWaveGain(settings);
  if (g != 1.0f) {
    GainPass(halfWaveStart, crossing, g);
  }
}

float TLimiterChannel::HalfWaveGain(const TLimiterProgram& settings) {
  const float inputGain = LoadSetting(settings.inputGain);
  const float peak = halfWavePeak;
  const float level = inputGain * peak;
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
    return 1.0f;
  }
  const float ceiling = LoadSetting(settings.outCeiling);
  float g = (inputGain * ceiling) / from;
  if (peak * g > ceiling) {
    g = ceiling / peak;
    if (peak * g > ceiling) {
      g = NextTowardZero(g);
    }
  }
  return g;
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
