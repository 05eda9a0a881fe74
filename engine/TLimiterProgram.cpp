// SPDX-License-Identifier: MIT
#include "TLimiterProgram.h"

// Starts every program at unity gain and ceiling with the default softness, and copies one through
// single relaxed loads and stores instead of a whole-struct copy.
TLimiterProgram::TLimiterProgram()
    : inputGain(1.0f),
      outCeiling(1.0f),
      softness(SoftnessTable[kDefaultSoftnessPosition]),
      name{'I', 'n', 'i', 't', '\0'} {}

TLimiterProgram::TLimiterProgram(const TLimiterProgram& other) : TLimiterProgram() {
  *this = other;
}

TLimiterProgram& TLimiterProgram::operator=(const TLimiterProgram& other) {
  if (this == &other) {
    return *this;
  }
  StoreSetting(inputGain, LoadSetting(other.inputGain));
  StoreSetting(outCeiling, LoadSetting(other.outCeiling));
  StoreSetting(softness, LoadSetting(other.softness));
  SetName(other.name);
  return *this;
}

void TLimiterProgram::SetName(const char* text) {
  int32_t i = 0;
  if (text != nullptr) {
    for (; i < kNameSize - 1 && text[i] != '\0'; ++i) {
      name[i] = text[i];
    }
  }
  // Null text leaves i at 0, an empty name; 40 characters stop at i = 31, the last cell.
  name[i] = '\0';
}
