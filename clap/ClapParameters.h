// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The plug-in's three parameters as the host sees them: plain values in the units users
// read, named as the VST 2 parameters are. Ids are stable forever (automation and saved
// projects refer to them).
//   0 Input Gain  : -12 .. +24 dB, default 0
//   1 Out Ceiling : -18 .. 0 dBFS, default 0
//   2 Softness    : integer step -5 .. +5, default 0 (stepped)
// Texts are written and read without the C library's locale: a point as the decimal
// separator, two decimals and the unit ("-3.50 dB", "-1.00 dBFS"), the bare step for
// Softness ("-2"). Pure functions; callable from any thread.

enum ClapParamId : uint32_t {
  kClapInputGain = 0,
  kClapOutCeiling = 1,
  kClapSoftness = 2,
};

inline constexpr uint32_t kClapParamCount = 3;

struct ClapParamSpec {
  uint32_t id;
  const char* name;
  const char* unit;  // appended to a displayed value after a space; empty for none
  double minValue;
  double maxValue;
  double defaultValue;
  bool stepped;
};

// The parameter at index 0..2 (index and id coincide), or null.
const ClapParamSpec* ClapParamAt(uint32_t index);

// The value a parameter takes when set to `value`: clamped to its range, NaN giving the
// default, Softness rounded to its step (as SettingScales does for every front end).
// Null spec for an unknown id; then 0.
double ClapParamClamp(uint32_t id, double value);

// Writes the display text of `value` into text[0 .. capacity): false, with nothing
// written, for an unknown id, a value outside the range or not finite, a null text, or
// a capacity too small for the whole text and its terminator.
bool ClapParamFormat(uint32_t id, double value, char* text, uint32_t capacity);

// Reads a display text: optional spaces, a sign ('+', '-' or U+2212), digits with an
// optional '.' or ',' and fraction, then optionally the unit (any case) and spaces. The
// number is clamped as by ClapParamClamp. False, with *value untouched, for an unknown
// id, a null argument or any other text.
bool ClapParamParse(uint32_t id, const char* text, double* value);
