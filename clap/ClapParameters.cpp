// SPDX-License-Identifier: MIT
#include "ClapParameters.h"

#include <cmath>
#include <cstdio>

#include "SettingScales.h"

namespace {

const ClapParamSpec kSpecs[kClapParamCount] = {
    {kClapInputGain, "Input Gain", "dB", kInputGainMinDb, kInputGainMaxDb, kInputGainDefaultDb,
     false},
    {kClapOutCeiling, "Out Ceiling", "dBFS", kOutCeilingMinDb, kOutCeilingMaxDb,
     kOutCeilingDefaultDb, false},
    {kClapSoftness, "Softness", "", static_cast<double>(kSoftnessMinStep),
     static_cast<double>(kSoftnessMaxStep), static_cast<double>(kSoftnessDefaultStep), true},
};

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

}  // namespace

const ClapParamSpec* ClapParamAt(uint32_t index) {
  return index < kClapParamCount ? &kSpecs[index] : nullptr;
}

double ClapParamClamp(uint32_t id, double value) {
  switch (id) {
    case kClapInputGain:
      return ClampDb(value, kInputGainMinDb, kInputGainMaxDb, kInputGainDefaultDb);
    case kClapOutCeiling:
      return ClampDb(value, kOutCeilingMinDb, kOutCeilingMaxDb, kOutCeilingDefaultDb);
    case kClapSoftness:
      return static_cast<double>(SoftnessStepOf(value));
    default:
      return 0.0;
  }
}

bool ClapParamFormat(uint32_t id, double value, char* text, uint32_t capacity) {
  const ClapParamSpec* spec = ClapParamAt(id);
  if (spec == nullptr || text == nullptr || !(value >= spec->minValue && value <= spec->maxValue)) {
    return false;
  }
  char display[kDisplayBytes];
  int length = 0;
  if (spec->stepped) {
    length = std::snprintf(display, sizeof display, "%d", static_cast<int>(SoftnessStepOf(value)));
  } else {
    // Hundredths as an integer: integer formatting does not depend on the locale.
    const long long hundredths = std::llround(value * 100.0);
    const long long magnitude = hundredths < 0 ? -hundredths : hundredths;
    length = std::snprintf(display, sizeof display, "%s%lld.%02lld %s", hundredths < 0 ? "-" : "",
                           magnitude / 100, magnitude % 100, spec->unit);
  }
  if (length < 0 || static_cast<uint32_t>(length) >= capacity) {
    return false;
  }
  std::snprintf(text, capacity, "%s", display);
  return true;
}

bool ClapParamParse(uint32_t id, const char* text, double* value) {
  const ClapParamSpec* spec = ClapParamAt(id);
  if (spec == nullptr || text == nullptr || value == nullptr) {
    return false;
  }
  const char* p = text;
  while (IsSpace(*p)) {
    ++p;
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
  if (!any || !IsUnitTail(p, spec->unit)) {
    return false;
  }
  double scale = 1.0;
  for (int32_t k = 0; k < fractionDigits; ++k) {
    scale *= 10.0;  // exact up to 10^22
  }
  const double number = huge ? 1.0e30 : static_cast<double>(mantissa) / scale;
  *value = ClapParamClamp(id, negative ? -number : number);
  return true;
}
