// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "EffectParameters.h"

// The plug-in's parameters as VST 3 hosts see them: the effect's table, each row under
// its own id with VST 2's normalised values, and after them the host's bypass, which
// the effect takes apart from its values (TEffect::SetBypass: not in the state, so the
// state stays the bytes the other formats save). Ids are stable forever; the bypass's
// lies apart from the table's, which grow from 0. Pure functions; any thread.
//   bypass : stepped, 0 off and 1 on, on from a normalised 0.5 (VST 2's rounding);
//            texts "Off" and "On" (also read: "0", "1", any case)

inline constexpr uint32_t kVst3BypassId = 1000;
inline constexpr uint32_t kVst3ParamCount = kEffectParamCount + 1;

// The id at a display index, false past the end.
bool Vst3ParamIdAt(int32_t index, uint32_t* id);

// The display index of an id, -1 for an unknown one.
int32_t Vst3ParamIndexOf(uint32_t id);

// The plain value of a normalised one, clamped to 0..1 first (NaN stays NaN); 0 for an
// unknown id.
double Vst3PlainOfNormalised(uint32_t id, double normalized);

// The normalised value of a plain one, clamped to the range and to 0..1.
double Vst3NormalisedOfPlain(uint32_t id, double plain);

// The text of a normalised value, without the unit, into text[0 .. capacity); false,
// nothing written, for an unknown id, NaN or a text that does not fit.
bool Vst3FormatNormalised(uint32_t id, double normalized, char* text, uint32_t capacity);

// Reads a text as Vst3FormatNormalised writes it (with or without the unit) into
// *normalized; false, untouched, for an unknown id or any other text.
bool Vst3ParseNormalised(uint32_t id, const char* text, double* normalized);
