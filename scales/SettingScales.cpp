#include "SettingScales.h"

#include <cmath>

#include "TLimiterProgram.h"

float DbToGain(double db) { return static_cast<float>(std::pow(10.0, db * 0.05)); }

double GainToDb(double v) { return 20.0 * std::log10(v); }

double ClampDb(double db, double low, double high, double fallback) {
  if (std::isnan(db)) {
    return fallback;
  }
  if (db < low) {
    return low;
  }
  if (db > high) {
    return high;
  }
  return db;
}

float InputGainOfDb(double db) {
  return DbToGain(ClampDb(db, kInputGainMinDb, kInputGainMaxDb, kInputGainDefaultDb));
}

float OutCeilingOfDb(double db) {
  return DbToGain(ClampDb(db, kOutCeilingMinDb, kOutCeilingMaxDb, kOutCeilingDefaultDb));
}

int32_t SoftnessStepOf(double step) {
  // The comparisons come before any conversion, so no NaN or out-of-range double is
  // ever converted to an integer.
  if (std::isnan(step)) {
    return kSoftnessDefaultStep;
  }
  const double rounded = step >= 0.0 ? std::floor(step + 0.5) : std::ceil(step - 0.5);
  if (rounded < kSoftnessMinStep) {
    return kSoftnessMinStep;
  }
  if (rounded > kSoftnessMaxStep) {
    return kSoftnessMaxStep;
  }
  return static_cast<int32_t>(rounded);
}

float SoftnessOfStep(int32_t step) {
  const int32_t clamped = step < kSoftnessMinStep   ? kSoftnessMinStep
                          : step > kSoftnessMaxStep ? kSoftnessMaxStep
                                                    : step;
  return SoftnessTable[clamped - kSoftnessMinStep];
}

int32_t SoftnessStepOfSetting(float v) {
  for (int32_t p = 0; p < kSoftnessPositions; ++p) {
    if (SoftnessTable[p] == v) {
      return p + kSoftnessMinStep;
    }
  }
  return kSoftnessDefaultStep;
}
