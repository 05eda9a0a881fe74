// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "SettingScales.h"

// The scales between the host's normalised parameter values (0 to 1) and the engine's
// settings, in double precision; values taken from or given to a setting or the host
// are 32-bit floats. Parameter indices: 0 Input Gain, 1 Out Ceiling, 2 Softness.
//   Input Gain  : -12 dB at 0 to +24 dB at 1, linear in dB, as a linear factor
//   Out Ceiling : -18 dB at 0 to 0 dB at 1, linear in dB, as a linear amplitude
//   Softness    : SoftnessTable position p at p x 0.1
// Pure functions; callable from any thread.

inline constexpr int32_t kParamInputGain = 0;
inline constexpr int32_t kParamOutCeiling = 1;
inline constexpr int32_t kParamSoftness = 2;
inline constexpr int32_t kNumParams = 3;

// The position of gain v on the dB range, clamped to 0..1 (NaN stays NaN).
double GainToDbRange(double v, double lowDb, double highDb);

// The SoftnessTable position a normalised value selects: RoundHalfAway(10 x), clamped
// to 0..10; NaN selects the default position.
int32_t SoftnessPositionOfParam(float x);

// The first SoftnessTable position holding exactly v; the default position if none.
int32_t SoftnessPositionOfSetting(float v);

// The setting a normalised value gives; 0 for an unknown index.
float ParamToSetting(int32_t index, float x);

// The normalised value of a setting; 0 for an unknown index.
float SettingToParam(int32_t index, float v);

// What the display shows for a setting: dB for indices 0 and 1, the softness step
// (-5 to +5) for index 2, 0 for an unknown index.
double SettingToDisplay(int32_t index, float v);
