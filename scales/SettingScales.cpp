// SPDX-License-Identifier: MIT
#include "SettingScales.h"

#include <cmath>
#include <limits>

#include "ExactMath.h"
#include "TLimiterProgram.h"

namespace {

// ln 10 as the double nearest to it and the rest, ln 10 minus that double, rounded to a
// double (ln 10 = 2.302585092994045684017991454684364207601...).
constexpr double kLn10 = 0x1.26bb1bbb55516p+1;
constexpr double kLn10Lo = -0x1.f48ad494ea3e9p-53;
// 20 / ln 10, the dB of a gain of e (= 8.685889638065036553022565...), rounded to a double.
constexpr double kDbPerNeper = 8.6858896380650365530;
// Veltkamp's factor 2^27 + 1: splits a double into two halves of 26 bits whose
// products are exact.
constexpr double kSplitFactor = 0x1p27 + 1.0;
// 10^400 overflows a double and 10^-400 rounds to zero.
constexpr double kPow10Limit = 400.0;

// 10^y in double, in plain IEEE arithmetic (no library call, so the audio thread may
// convert a host's value): exp(y ln 10), with y ln 10 formed as p + e exactly by
// Dekker's product (no fused multiply-add) and the rest of ln 10 added to e, then
// exp(p + e) = exp(p) (1 + e) to within a unit in the last place. Rounded to a float it
// equals the C library's pow(10, y) for every float d from -40 to +40 dB, y = d x 0.05
// (all 2.2 x 10^9 of them checked; tests/scales checks a sweep of them).
double Pow10(double y) {
  if (y != y) {
    return y;
  }
  if (y > kPow10Limit) {
    return std::numeric_limits<double>::infinity();
  }
  if (y < -kPow10Limit) {
    return 0.0;
  }
  const double p = y * kLn10;
  const double ty = y * kSplitFactor;
  const double yHigh = ty - (ty - y);
  const double yLow = y - yHigh;
  const double tl = kLn10 * kSplitFactor;
  const double lnHigh = tl - (tl - kLn10);
  const double lnLow = kLn10 - lnHigh;
  const double e = ((yHigh * lnHigh - p) + yHigh * lnLow + yLow * lnHigh) + yLow * lnLow;
  const double rest = e + y * kLn10Lo;
  const double power = hg::ExactExp(p);
  return power + power * rest;
}

}  // namespace

double RoundHalfAway(double x) { return x >= 0.0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }

float DbToGain(double db) { return static_cast<float>(Pow10(db * 0.05)); }

double GainToDb(double gain) { return kDbPerNeper * hg::ExactLog(gain); }

double ClampDb(double db, double low, double high, double fallback) {
  if (std::isnan(db)) {
    return fallback;
  }
  if (db < low) {
    return low;
  }
  if (db > high) {
    return high;
  }
  return db;
}

float InputGainOfDb(double db) {
  return DbToGain(ClampDb(db, kInputGainMinDb, kInputGainMaxDb, kInputGainDefaultDb));
}

float OutCeilingOfDb(double db) {
  return DbToGain(ClampDb(db, kOutCeilingMinDb, kOutCeilingMaxDb, kOutCeilingDefaultDb));
}

int32_t SoftnessStepOf(double step) {
  // The comparisons come before any conversion, so no NaN or out-of-range double is
  // ever converted to an integer.
  if (std::isnan(step)) {
    return kSoftnessDefaultStep;
  }
  const double rounded = RoundHalfAway(step);
  if (rounded < kSoftnessMinStep) {
    return kSoftnessMinStep;
  }
  if (rounded > kSoftnessMaxStep) {
    return kSoftnessMaxStep;
  }
  return static_cast<int32_t>(rounded);
}

float SoftnessOfStep(int32_t step) {
  const int32_t clamped = step < kSoftnessMinStep   ? kSoftnessMinStep
                          : step > kSoftnessMaxStep ? kSoftnessMaxStep
                                                    : step;
  return SoftnessTable[clamped - kSoftnessMinStep];
}

int32_t SoftnessStepOfSetting(float v) {
  for (int32_t p = 0; p < kSoftnessPositions; ++p) {
    if (SoftnessTable[p] == v) {
      return p + kSoftnessMinStep;
    }
  }
  return kSoftnessDefaultStep;
}
