// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "TLimiterProgram.h"

// The effect's parameters, declared once for every front end. A row's position in the
// table is its numeric id (the CLAP parameter id, the VST 3 parameter id, the LV2 port
// index of the first rows, the VST 2 index of the rows VST 2 has); its symbol is the LV2
// port's symbol (CLAP and VST 3 know parameters by number only). Both are fixed forever: saved
// projects, automation and saved states refer to them. Rows are only ever appended.
//
// A value in the units users read is a plain value: dB for the gains, the integer step
// for a stepped row. Every front end converts through the functions below, so the same
// plain value gives the same engine setting, and so the same audio, bit for bit.
// Everything here is pure and callable from any thread; nothing allocates, locks or
// calls a library but the text functions (snprintf into a caller's buffer).

enum EffectParamId : uint32_t {
  kParamInputGain = 0,
  kParamOutCeiling = 1,
  kParamSoftness = 2,
  kParamHighPass = 3,
  kParamTruePeak = 4,
  kEffectParamCount = 5,
};

// The rows a version-1 state always holds, and VST 2's three parameters.
inline constexpr uint32_t kFirstParamCount = 3;

// One row.
//   symbol      : the LV2 symbol: lower case, digits and '_', starting with a letter
//   name        : the display name; shortName at most 8 characters, for narrow displays
//   unit        : appended to a displayed value after a space; empty for none
//   shortUnit   : the unit in at most 2 characters (VST 2's label); empty for none
//   comment     : one sentence for hosts that show one (LV2), or null
//   minValue, maxValue, defaultValue : the plain range and default, from the scales
//   stepCount   : 0 for a continuous row; else maxValue - minValue, every integer of the
//                 range a step
//   stepLabels  : stepCount + 1 labels of the steps from the lowest up, or null
//   inVst2      : whether the VST 2 effect has the row (it keeps exactly its three)
//   setting     : the engine setting the row drives; null for a row the effect applies
//                 itself (the high-pass switch around the engine, the true-peak switch
//                 through the engine's mode)
//   toSetting   : the setting of a plain value already in range (the engine's, or the
//                 effect's own for a row without one); no library call
//   ofSetting   : the plain value a setting shows
struct TEffectParam {
  const char* symbol;
  const char* name;
  const char* shortName;
  const char* unit;
  const char* shortUnit;
  const char* comment;
  double minValue;
  double maxValue;
  double defaultValue;
  int32_t stepCount;
  const char* const* stepLabels;
  bool inVst2;
  float TLimiterProgram::*setting;
  float (*toSetting)(double plain);
  double (*ofSetting)(float setting);
};

// The row of a numeric id, or null for an unknown one.
const TEffectParam* EffectParamAt(uint32_t id);

// The numeric id of a symbol; false, *id untouched, for an unknown or null symbol.
bool EffectParamOfSymbol(const char* symbol, uint32_t* id);

// The value a row takes when set to `plain`: clamped to its range, NaN giving the
// default, a stepped row rounded half away from zero to its step. 0 for an unknown id.
double ClampPlain(uint32_t id, double plain);

// The engine setting of a plain value, clamped first as by ClampPlain; 0 for an unknown
// id. Plain arithmetic: the audio thread may call it.
float SettingOfPlain(uint32_t id, double plain);

// The plain value of a normalised value as VST 2 hosts give it: a continuous row maps
// 0..1 linearly onto its range (values outside extrapolate, as they always have); a
// stepped row takes step RoundHalfAway(x x stepCount), clamped to 0..stepCount, NaN
// giving the default. 0 for an unknown id.
double PlainOfNormalised(uint32_t id, double x);

// The normalised value of a plain value: a continuous row's position on its range,
// clamped to 0..1 (NaN stays NaN); a stepped row's step times the float nearest to
// 1 / stepCount. 0 for an unknown id.
double NormalisedOfPlain(uint32_t id, double plain);

// Writes the display text of a plain value into text[0 .. capacity), without the C
// library's locale: a point as the decimal separator, two decimals and, with withUnit,
// a space and the unit ("-3.50 dB", "-1.00 dBFS"), the bare step for a stepped row
// ("-2"), the label for a switch (a row of two labelled steps: "Off", "On"). False, with nothing written, for an unknown id, a value outside the range or
// not finite, a null text, or a capacity too small for the whole text and terminator.
bool FormatPlain(uint32_t id, double plain, bool withUnit, char* text, uint32_t capacity);

// Reads a display text: optional spaces, a sign ('+', '-' or U+2212), digits with an
// optional '.' or ',' and fraction, then optionally the unit (any case) and spaces; for a
// switch also either label in any case ("on", "OFF").
// The number is clamped as by ClampPlain. False, with *plain untouched, for an unknown
// id, a null argument or any other text.
bool ParsePlain(uint32_t id, const char* text, double* plain);
