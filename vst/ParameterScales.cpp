// SPDX-License-Identifier: MIT
#include "ParameterScales.h"

#include "SettingScales.h"
#include "TLimiterProgram.h"

const TEffectParam* Vst2Param(int32_t index) {
  if (index < 0 || index >= kNumParams) {
    return nullptr;
  }
  const TEffectParam* param = EffectParamAt(static_cast<uint32_t>(index));
  return param != nullptr && param->inVst2 ? param : nullptr;
}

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
  const TEffectParam& softness = *EffectParamAt(kParamSoftness);
  return static_cast<int32_t>(PlainOfNormalised(kParamSoftness, x) - softness.minValue);
}

int32_t SoftnessPositionOfSetting(float v) { return SoftnessStepOfSetting(v) - kSoftnessMinStep; }

// The table's conversions: a normalised value to the plain value (a step, or dB linear
// on the range and not clamped) and on to the setting, so a host's normalised value and
// a value in dB given to another front end meet at the same float.
float ParamToSetting(int32_t index, float x) {
  const TEffectParam* param = Vst2Param(index);
  return param != nullptr ? param->toSetting(PlainOfNormalised(static_cast<uint32_t>(index), x))
                          : 0.0f;
}

float SettingToParam(int32_t index, float v) {
  const TEffectParam* param = Vst2Param(index);
  if (param == nullptr) {
    return 0.0f;
  }
  return static_cast<float>(NormalisedOfPlain(static_cast<uint32_t>(index), param->ofSetting(v)));
}

double SettingToDisplay(int32_t index, float v) {
  const TEffectParam* param = Vst2Param(index);
  return param != nullptr ? param->ofSetting(v) : 0.0;
}
