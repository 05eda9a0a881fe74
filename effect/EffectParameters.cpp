// SPDX-License-Identifier: MIT
#include "EffectParameters.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "SettingScales.h"

namespace {

float GainSetting(double db) { return DbToGain(db); }
double GainOfSetting(float v) { return GainToDb(static_cast<double>(v)); }
float SoftnessSetting(double step) { return SoftnessOfStep(SoftnessStepOf(step)); }
double SoftnessOfSetting(float v) { return static_cast<double>(SoftnessStepOfSetting(v)); }
float SwitchSetting(double on) { return on >= 0.5 ? 1.0f : 0.0f; }
double SwitchOfSetting(float v) { return v >= 0.5f ? 1.0 : 0.0; }

constexpr const char* kSoftnessLabels[] = {"-5 fastest", "-4", "-3", "-2", "-1",        "0 default",
                                           "+1",         "+2", "+3", "+4", "+5 slowest"};
constexpr const char* kSwitchLabels[] = {"Off", "On"};

// The table. A new parameter is one row here (and its id in the header) plus the engine
// setting it drives.
const TEffectParam kParams[kEffectParamCount] = {
    {"input_gain", "Input Gain", "Gain", "dB", "dB", nullptr, kInputGainMinDb, kInputGainMaxDb,
     kInputGainDefaultDb, 0, nullptr, true, &TLimiterProgram::inputGain, GainSetting,
     GainOfSetting},
    {"out_ceiling", "Out Ceiling", "Ceiling", "dBFS", "dB", nullptr, kOutCeilingMinDb,
     kOutCeilingMaxDb, kOutCeilingDefaultDb, 0, nullptr, true, &TLimiterProgram::outCeiling,
     GainSetting, GainOfSetting},
    {"softness", "Softness", "Soft", "", "", "Release speed, from -5 (fastest) to +5 (slowest)",
     static_cast<double>(kSoftnessMinStep), static_cast<double>(kSoftnessMaxStep),
     static_cast<double>(kSoftnessDefaultStep), kSoftnessMaxStep - kSoftnessMinStep,
     kSoftnessLabels, true, &TLimiterProgram::softness, SoftnessSetting, SoftnessOfSetting},
    {"high_pass", "High-pass 5 Hz", "HP 5 Hz", "", "",
     "Removes DC and the lowest frequencies before limiting (a fourth-order high-pass at 5 Hz, "
     "the command-line tool's --dc-block), so that they cannot pass over the ceiling",
     0.0, 1.0, 0.0, 1, kSwitchLabels, false, nullptr, SwitchSetting, SwitchOfSetting},
    {"true_peak", "True Peak", "TruePeak", "", "",
     "Holds the ceiling for the peaks between samples too, as true-peak meters read them "
     "(the ceiling is then in dBTP); switching restarts the delay line",
     0.0, 1.0, 0.0, 1, kSwitchLabels, false, nullptr, SwitchSetting, SwitchOfSetting},
};

static_assert(std::size(kSoftnessLabels) == kSoftnessMaxStep - kSoftnessMinStep + 1);

// Longest display: "-18.00 dBFS" and its terminator fit easily.
constexpr uint32_t kDisplayBytes = 32;
// Significant digits kept when reading a number; more cannot change a value rounded
// to a range of two-digit magnitudes.
constexpr int32_t kMaxDigits = 18;

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The text after a number: nothing, or the unit in any case; spaces around it.
bool IsUnitTail(const char* p, const char* unit) {
  while (IsSpace(*p)) {
    ++p;
  }
  if (*p == '\0') {
    return true;
  }
  if (unit[0] == '\0') {
    return false;
  }
  for (const char* u = unit; *u != '\0'; ++u, ++p) {
    if (Lower(*p) != Lower(*u)) {
      return false;
    }
  }
  while (IsSpace(*p)) {
    ++p;
  }
  return *p == '\0';
}

// A switch: a row of two steps with labels, shown and read by its labels.
bool IsSwitch(const TEffectParam& param) {
  return param.stepCount == 1 && param.stepLabels != nullptr;
}

// Whether a text is the label in any case, with spaces after it.
bool IsLabel(const char* p, const char* label) {
  for (; *label != '\0'; ++label, ++p) {
    if (Lower(*p) != Lower(*label)) {
      return false;
    }
  }
  while (IsSpace(*p)) {
    ++p;
  }
  return *p == '\0';
}

}  // namespace

const TEffectParam* EffectParamAt(uint32_t id) {
  return id < kEffectParamCount ? &kParams[id] : nullptr;
}

bool EffectParamOfSymbol(const char* symbol, uint32_t* id) {
  if (symbol == nullptr || id == nullptr) {
    return false;
  }
  for (uint32_t i = 0; i < kEffectParamCount; ++i) {
    if (std::strcmp(symbol, kParams[i].symbol) == 0) {
      *id = i;
      return true;
    }
  }
  return false;
}

double ClampPlain(uint32_t id, double plain) {
  const TEffectParam* param = EffectParamAt(id);
  if (param == nullptr) {
    return 0.0;
  }
  if (param->stepCount == 0) {
    return ClampDb(plain, param->minValue, param->maxValue, param->defaultValue);
  }
  // The comparisons come before any conversion: no NaN or huge value is converted.
  if (std::isnan(plain)) {
    return param->defaultValue;
  }
  const double rounded = RoundHalfAway(plain);
  return rounded < param->minValue   ? param->minValue
         : rounded > param->maxValue ? param->maxValue
                                     : rounded;
}

float SettingOfPlain(uint32_t id, double plain) {
  const TEffectParam* param = EffectParamAt(id);
  return param != nullptr ? param->toSetting(ClampPlain(id, plain)) : 0.0f;
}

double PlainOfNormalised(uint32_t id, double x) {
  const TEffectParam* param = EffectParamAt(id);
  if (param == nullptr) {
    return 0.0;
  }
  if (param->stepCount == 0) {
    return param->minValue + (param->maxValue - param->minValue) * x;
  }
  const double steps = static_cast<double>(param->stepCount);
  const double p = RoundHalfAway(steps * x);
  if (std::isnan(p)) {
    return param->defaultValue;
  }
  return param->minValue + (p < 0.0 ? 0.0 : p > steps ? steps : p);
}

double NormalisedOfPlain(uint32_t id, double plain) {
  const TEffectParam* param = EffectParamAt(id);
  if (param == nullptr) {
    return 0.0;
  }
  if (param->stepCount == 0) {
    const double r = (plain - param->minValue) / (param->maxValue - param->minValue);
    return r < 0.0 ? 0.0 : r > 1.0 ? 1.0 : r;
  }
  const double unit = static_cast<double>(static_cast<float>(1.0 / param->stepCount));
  return (ClampPlain(id, plain) - param->minValue) * unit;
}

bool FormatPlain(uint32_t id, double plain, bool withUnit, char* text, uint32_t capacity) {
  const TEffectParam* param = EffectParamAt(id);
  if (param == nullptr || text == nullptr ||
      !(plain >= param->minValue && plain <= param->maxValue)) {
    return false;
  }
  char display[kDisplayBytes];
  int length = 0;
  if (IsSwitch(*param)) {
    const int32_t step = ClampPlain(id, plain) != 0.0 ? 1 : 0;
    length = std::snprintf(display, sizeof display, "%s", param->stepLabels[step]);
  } else if (param->stepCount != 0) {
    length = std::snprintf(display, sizeof display, "%d", static_cast<int>(ClampPlain(id, plain)));
  } else {
    // Hundredths as an integer: integer formatting does not depend on the locale.
    const long long hundredths = std::llround(plain * 100.0);
    const long long magnitude = hundredths < 0 ? -hundredths : hundredths;
    const bool unit = withUnit && param->unit[0] != '\0';
    length =
        std::snprintf(display, sizeof display, "%s%lld.%02lld%s%s", hundredths < 0 ? "-" : "",
                      magnitude / 100, magnitude % 100, unit ? " " : "", unit ? param->unit : "");
  }
  if (length < 0 || static_cast<uint32_t>(length) >= capacity) {
    return false;
  }
  std::snprintf(text, capacity, "%s", display);
  return true;
}

bool ParsePlain(uint32_t id, const char* text, double* plain) {
  const TEffectParam* param = EffectParamAt(id);
  if (param == nullptr || text == nullptr || plain == nullptr) {
    return false;
  }
  const char* p = text;
  while (IsSpace(*p)) {
    ++p;
  }
  if (IsSwitch(*param)) {
    for (int32_t k = 0; k <= 1; ++k) {
      if (IsLabel(p, param->stepLabels[k])) {
        *plain = static_cast<double>(k);
        return true;
      }
    }
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  } else if (p[0] == '\xE2' && p[1] == '\x88' && p[2] == '\x92') {
    negative = true;
    p += 3;
  }
  // All digits into one integer mantissa, then one division by a power of ten: exact
  // for short decimals, so "-3.57" reads as the double nearest to -3.57.
  uint64_t mantissa = 0;
  int32_t digits = 0;
  int32_t fractionDigits = 0;
  bool huge = false;
  bool any = false;
  bool inFraction = false;
  for (;; ++p) {
    if (*p >= '0' && *p <= '9') {
      any = true;
      if (mantissa == 0 && *p == '0' && !inFraction) {
        continue;
      }
      if (digits < kMaxDigits) {
        mantissa = mantissa * 10u + static_cast<uint64_t>(*p - '0');
        ++digits;
        fractionDigits += inFraction ? 1 : 0;
      } else if (!inFraction) {
        huge = true;
      }
    } else if ((*p == '.' || *p == ',') && !inFraction) {
      inFraction = true;
    } else {
      break;
    }
  }
  if (!any || !IsUnitTail(p, param->unit)) {
    return false;
  }
  double scale = 1.0;
  for (int32_t k = 0; k < fractionDigits; ++k) {
    scale *= 10.0;  // exact up to 10^22
  }
  const double number = huge ? 1.0e30 : static_cast<double>(mantissa) / scale;
  *plain = ClampPlain(id, negative ? -number : number);
  return true;
}
