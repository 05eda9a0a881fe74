// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The three settings as users read them, shared by every front end (the VST 2 effect,
// the LV2 and CLAP plug-ins, the command-line tool), so that the same values in dB give
// the same engine settings, and so the same audio, bit for bit, through each of them.
//   Input Gain  : -12 to +24 dB, default 0, as a linear factor
//   Out Ceiling : -18 to 0 dBFS, default 0, as a linear amplitude
//   Softness    : integer step -5 to +5, default 0, as a release coefficient
// Pure functions; callable from any thread. All are plain arithmetic, so the audio
// thread may call them: no allocation, no lock, no library call.

inline constexpr double kInputGainMinDb = -12.0;
inline constexpr double kInputGainMaxDb = 24.0;
inline constexpr double kInputGainDefaultDb = 0.0;
inline constexpr double kOutCeilingMinDb = -18.0;
inline constexpr double kOutCeilingMaxDb = 0.0;
inline constexpr double kOutCeilingDefaultDb = 0.0;
inline constexpr int32_t kSoftnessMinStep = -5;
inline constexpr int32_t kSoftnessMaxStep = 5;
inline constexpr int32_t kSoftnessDefaultStep = 0;

// Nearest integer, halves away from zero.
double RoundHalfAway(double x);

// The float nearest to 10^(db x 0.05), computed in double (the same float as the C
// library's pow gives). The one dB-to-linear conversion of every front end.
float DbToGain(double db);

// The dB value of a linear gain or level, 20 log10(gain) in double: the one conversion
// of every display (the plug-ins' texts and meter, the tool's reports). Through the
// engine's exact logarithm (8.68588963806503655 ln(gain)), so the same on every C library
// and callable from the audio thread; the two-decimal text of every float gain is the
// same as through the C library's log10. 0 gives -inf, +inf +inf, a negative gain or NaN
// gives NaN; unity gives exactly 0.
double GainToDb(double gain);

// db clamped to low..high; NaN gives fallback.
double ClampDb(double db, double low, double high, double fallback);

// The engine settings for values in the units users read: clamped to the ranges above,
// NaN giving the default.
float InputGainOfDb(double db);
float OutCeilingOfDb(double db);

// The softness step a value selects: rounded half away from zero, clamped to -5..+5,
// NaN giving the default step.
int32_t SoftnessStepOf(double step);

// The release coefficient of a softness step (the step clamped as by SoftnessStepOf).
float SoftnessOfStep(int32_t step);

// The step of the first table position holding exactly v; the default step if none.
int32_t SoftnessStepOfSetting(float v);
