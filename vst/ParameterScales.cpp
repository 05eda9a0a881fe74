// SPDX-License-Identifier: MIT
#include "ParameterScales.h"

#include <cmath>

#include "SettingScales.h"
#include "TLimiterProgram.h"

namespace {

constexpr double kGainLowDb = kInputGainMinDb;
constexpr double kGainHighDb = kInputGainMaxDb;
constexpr double kCeilingLowDb = kOutCeilingMinDb;
constexpr double kCeilingHighDb = kOutCeilingMaxDb;

}  // namespace

namespace {

// The setting at position x of a dB range: the shared dB conversion, so a host's
// normalised value and a value in dB given to another front end meet at the same float.
float DbRangeToSetting(double x, double lowDb, double highDb) {
  return DbToGain(lowDb + (highDb - lowDb) * x);
}

}  // namespace

double GainToDbRange(double v, double lowDb, double highDb) {
  const double r = (GainToDb(v) - lowDb) / (highDb - lowDb);
  if (r < 0.0) {
    return 0.0;
  }
  if (r > 1.0) {
    return 1.0;
  }
  return r;
}

int32_t SoftnessPositionOfParam(float x) {
  // 10 x is exact in double for every float x. The comparisons come before any
  // conversion, so no NaN or out-of-range double is ever converted to an integer.
  const double p = RoundHalfAway(10.0 * static_cast<double>(x));
  if (std::isnan(p)) {
    return kDefaultSoftnessPosition;
  }
  if (p < 0.0) {
    return 0;
  }
  if (p > kSoftnessPositions - 1) {
    return kSoftnessPositions - 1;
  }
  return static_cast<int32_t>(p);
}

int32_t SoftnessPositionOfSetting(float v) {
  return SoftnessStepOfSetting(v) - kSoftnessMinStep;
}

float ParamToSetting(int32_t index, float x) {
  switch (index) {
    case kParamInputGain:
      return DbRangeToSetting(x, kGainLowDb, kGainHighDb);
    case kParamOutCeiling:
      return DbRangeToSetting(x, kCeilingLowDb, kCeilingHighDb);
    case kParamSoftness:
      return SoftnessTable[SoftnessPositionOfParam(x)];
    default:
      return 0.0f;
  }
}

float SettingToParam(int32_t index, float v) {
  switch (index) {
    case kParamInputGain:
      return static_cast<float>(GainToDbRange(v, kGainLowDb, kGainHighDb));
    case kParamOutCeiling:
      return static_cast<float>(GainToDbRange(v, kCeilingLowDb, kCeilingHighDb));
    case kParamSoftness:
      return static_cast<float>(SoftnessPositionOfSetting(v) * static_cast<double>(0.1f));
    default:
      return 0.0f;
  }
}

double SettingToDisplay(int32_t index, float v) {
  switch (index) {
    case kParamInputGain:
    case kParamOutCeiling:
      return GainToDb(static_cast<double>(v));
    case kParamSoftness:
      return SoftnessStepOfSetting(v);
    default:
      return 0.0;
  }
}
