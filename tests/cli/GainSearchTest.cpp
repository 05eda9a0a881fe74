// SPDX-License-Identifier: MIT
// The target search on model loudness curves, without audio: it must land within the
// tolerance on curves shaped like a limiter's (straight while nothing is limited, bending
// over as the ceiling is reached), refuse what no gain gives, and always stop.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "GainSearch.h"

namespace {

// A limiter-like curve: the unlimited loudness (base + g) bent smoothly towards a cap
// the output cannot pass, 'knee' LU wide.
double Saturating(double base, double cap, double knee, double g) {
  const double unlimited = base + g;
  // A soft minimum: the unlimited loudness far below the cap, the cap far above it.
  return cap - knee * std::log1p(std::exp((cap - unlimited) / knee));
}

struct TCurve {
  const char* name;
  std::function<double(double)> loudness;
  double unlimitedAtZero;  // what the first guess is made from
};

TGainSearchResult Search(const TCurve& curve, double target, int* calls = nullptr) {
  TGainSearch search;
  search.targetLufs = target;
  search.firstGuessDb = target - curve.unlimitedAtZero;
  return FindTargetGain(search, [&](double gainDb, TGainTry& t) {
    if (calls != nullptr) ++*calls;
    t.loudnessLufs = curve.loudness(gainDb);
    t.peak = 1.0f;
    return true;
  });
}

const TCurve kCurves[] = {
    {"no limiting", [](double g) { return -30.0 + g; }, -30.0},
    {"gentle knee", [](double g) { return Saturating(-24.0, -8.0, 3.0, g); }, -24.0},
    {"hard knee", [](double g) { return Saturating(-20.0, -9.5, 0.8, g); }, -20.0},
    {"dense music", [](double g) { return Saturating(-14.0, -6.0, 4.0, g); }, -14.0},
    {"quiet speech", [](double g) { return Saturating(-35.0, -7.0, 2.0, g); }, -35.0},
    {"wobbly",  // not strictly rising: small ripples on a bending curve
     [](double g) { return Saturating(-22.0, -8.0, 2.5, g) + 0.03 * std::sin(9.0 * g); }, -22.0},
};

TEST(GainSearch, ReachesEveryReachableTargetOnTheGrid) {
  for (const TCurve& curve : kCurves) {
    for (double target : {-23.0, -16.0, -14.0, -9.0}) {
      const TGainSearchResult result = Search(curve, target);
      const double loudest = curve.loudness(24.0);
      const double quietest = curve.loudness(-12.0);
      if (target > loudest - 0.05 || target < quietest + 0.05) {
        continue;  // near or past an end of what the range gives: the next test
      }
      SCOPED_TRACE(std::string(curve.name) + ", target " + std::to_string(target));
      ASSERT_EQ(result.outcome, TGainSearchOutcome::Reached);
      EXPECT_NEAR(result.best.loudnessLufs, target, 0.05);
      EXPECT_NEAR(result.best.loudnessLufs, curve.loudness(result.best.gainDb), 1e-12);
      EXPECT_NEAR(result.best.gainDb * 100.0, std::round(result.best.gainDb * 100.0), 1e-6);
      EXPECT_GE(result.best.gainDb, -12.0);
      EXPECT_LE(result.best.gainDb, 24.0);
      // A few tries, each one the limiter's whole pass over the file.
      EXPECT_LE(result.tries.size(), 6u);
    }
  }
}

TEST(GainSearch, StraightCurveTakesOneTry) {
  int calls = 0;
  const TGainSearchResult result = Search(kCurves[0], -16.0, &calls);
  ASSERT_EQ(result.outcome, TGainSearchOutcome::Reached);
  EXPECT_EQ(calls, 1);
  EXPECT_DOUBLE_EQ(result.best.gainDb, 14.0);
}

TEST(GainSearch, RefusesWhatNoGainInTheRangeGives) {
  struct TCase {
    TCurve curve;
    double target;
    TGainSearchOutcome outcome;
    double bestGainDb;  // the loudest try for TooQuiet, the quietest for TooLoud
  };
  const TCase cases[] = {
      // The output stops getting louder below the target.
      {{"capped", [](double g) { return Saturating(-20.0, -11.0, 0.5, g); }, -20.0},
       -9.0,
       TGainSearchOutcome::TooQuiet,
       24.0},
      // Too quiet even at +24 dB, though it never stops getting louder.
      {{"very quiet", [](double g) { return -60.0 + g; }, -60.0},
       -23.0,
       TGainSearchOutcome::TooQuiet,
       24.0},
      // Too loud even at -12 dB.
      {{"very loud", [](double g) { return -5.0 + 0.5 * g; }, -5.0},
       -23.0,
       TGainSearchOutcome::TooLoud,
       -12.0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.curve.name);
    int calls = 0;
    const TGainSearchResult result = Search(c.curve, c.target, &calls);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_DOUBLE_EQ(result.best.gainDb, c.bestGainDb);
    EXPECT_LE(calls, 6);
    EXPECT_EQ(static_cast<size_t>(calls), result.tries.size());
  }
}

TEST(GainSearch, StopsOnAJumpAcrossTheTarget) {
  // The loudness leaps by 1 LU between two neighbouring gains of the grid.
  const TCurve step{"step", [](double g) { return g < 5.004 ? -20.0 + 0.1 * g : -18.0 + 0.1 * g; },
                    -20.0};
  const TGainSearchResult result = Search(step, -19.0);
  EXPECT_EQ(result.outcome, TGainSearchOutcome::Stuck);
  EXPECT_NEAR(result.best.gainDb, 5.0, 0.011);
  EXPECT_LE(result.tries.size(), 16u);
}

TEST(GainSearch, AFailedTryEndsTheSearch) {
  TGainSearch search;
  int calls = 0;
  const TGainSearchResult result = FindTargetGain(search, [&](double, TGainTry& t) {
    t.loudnessLufs = -30.0;
    return ++calls < 2;
  });
  EXPECT_EQ(result.outcome, TGainSearchOutcome::Failed);
  EXPECT_EQ(calls, 2);
}

}  // namespace
