// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "EffectParameters.h"
#include "SettingScales.h"

// The VST 2 effect's three parameters between the host's normalised values (0 to 1)
// and the engine's settings, through the effect's table (its first three rows, whose
// ids are the VST 2 indices): values taken from or given to a setting or the host are
// 32-bit floats.
//   Input Gain  : -12 dB at 0 to +24 dB at 1, linear in dB, as a linear factor
//   Out Ceiling : -18 dB at 0 to 0 dB at 1, linear in dB, as a linear amplitude
//   Softness    : SoftnessTable position p at p x 0.1
// Pure functions; callable from any thread.

inline constexpr int32_t kNumParams = static_cast<int32_t>(kFirstParamCount);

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

// The table's row of a VST 2 index, or null for an index VST 2 does not have.
const TEffectParam* Vst2Param(int32_t index);
