// SPDX-License-Identifier: MIT
#include "Vst3Parameters.h"

#include <cstdio>

namespace {

double Clamp01(double x) { return x < 0.0 ? 0.0 : x > 1.0 ? 1.0 : x; }  // NaN stays NaN

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// The text, spaces around it ignored, equals word in any case.
bool IsWord(const char* text, const char* word) {
  while (IsSpace(*text)) {
    ++text;
  }
  for (; *word != '\0'; ++word, ++text) {
    const char c = (*text >= 'A' && *text <= 'Z') ? static_cast<char>(*text - 'A' + 'a') : *text;
    if (c != *word) {
      return false;
    }
  }
  while (IsSpace(*text)) {
    ++text;
  }
  return *text == '\0';
}

}  // namespace

bool Vst3ParamIdAt(int32_t index, uint32_t* id) {
  if (index < 0 || static_cast<uint32_t>(index) >= kVst3ParamCount) {
    return false;
  }
  *id = static_cast<uint32_t>(index) < kEffectParamCount ? static_cast<uint32_t>(index)
                                                         : kVst3BypassId;
  return true;
}

int32_t Vst3ParamIndexOf(uint32_t id) {
  if (id < kEffectParamCount) {
    return static_cast<int32_t>(id);
  }
  return id == kVst3BypassId ? static_cast<int32_t>(kEffectParamCount) : -1;
}

double Vst3PlainOfNormalised(uint32_t id, double normalized) {
  const double x = Clamp01(normalized);
  if (id == kVst3BypassId) {
    return x != x ? x : (x >= 0.5 ? 1.0 : 0.0);
  }
  return PlainOfNormalised(id, x);
}

double Vst3NormalisedOfPlain(uint32_t id, double plain) {
  if (id == kVst3BypassId) {
    return plain >= 0.5 ? 1.0 : 0.0;
  }
  return Clamp01(NormalisedOfPlain(id, ClampPlain(id, plain)));
}

bool Vst3FormatNormalised(uint32_t id, double normalized, char* text, uint32_t capacity) {
  if (normalized != normalized || text == nullptr || Vst3ParamIndexOf(id) < 0) {
    return false;
  }
  if (id == kVst3BypassId) {
    const char* word = Vst3PlainOfNormalised(id, normalized) != 0.0 ? "On" : "Off";
    const int length = std::snprintf(nullptr, 0, "%s", word);
    if (length < 0 || static_cast<uint32_t>(length) >= capacity) {
      return false;
    }
    std::snprintf(text, capacity, "%s", word);
    return true;
  }
  return FormatPlain(id, ClampPlain(id, Vst3PlainOfNormalised(id, normalized)), false, text,
                     capacity);
}

bool Vst3ParseNormalised(uint32_t id, const char* text, double* normalized) {
  if (text == nullptr || normalized == nullptr) {
    return false;
  }
  if (id == kVst3BypassId) {
    const bool on = IsWord(text, "on") || IsWord(text, "1");
    if (!on && !IsWord(text, "off") && !IsWord(text, "0")) {
      return false;
    }
    *normalized = on ? 1.0 : 0.0;
    return true;
  }
  double plain = 0.0;
  if (Vst3ParamIndexOf(id) < 0 || !ParsePlain(id, text, &plain)) {
    return false;
  }
  *normalized = Vst3NormalisedOfPlain(id, plain);
  return true;
}
