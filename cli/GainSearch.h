// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <vector>

#include "SettingScales.h"

// The search for the input gain that gives a loudness, on its own, with no audio:
// TTargetFinder runs it over a file for --target-lufs.

// One try of the gain search: the integrated loudness and the sample peak of the output
// the limiter gives at one input gain.
struct TGainTry {
  double gainDb = 0.0;
  double loudnessLufs = 0.0;
  float peak = 0.0f;  // largest output sample, linear
};

// What the search looks for and within which bounds.
//   targetLufs   : integrated loudness wanted for the output
//   toleranceLu  : |loudness - target| that counts as reached
//   lowDb/highDb : the input gains allowed
//   gridDb       : every gain tried is a whole multiple of it, so that the chosen gain,
//                  printed with as many decimals, gives the same output when given back
//   firstGuessDb : where to start: the target minus the unlimited input's loudness
//   maxTries     : tries before giving up
struct TGainSearch {
  double targetLufs = -14.0;
  double toleranceLu = 0.05;
  double lowDb = kInputGainMinDb;
  double highDb = kInputGainMaxDb;
  double gridDb = 0.01;
  double firstGuessDb = 0.0;
  int maxTries = 16;
};

// How a search ended.
//   Reached  : best is within the tolerance of the target
//   TooLoud  : even the lowest gain gives an output louder than the target
//   TooQuiet : the output cannot get as loud as the target (the highest gain, or the
//              point where it stops getting louder, gives less); best is the loudest try
//   Stuck    : no gain on the grid comes within the tolerance, or the tries ran out
//   Failed   : a try failed; its message is the caller's
enum class TGainSearchOutcome { Reached, TooLoud, TooQuiet, Stuck, Failed };

struct TGainSearchResult {
  TGainSearchOutcome outcome = TGainSearchOutcome::Failed;
  TGainTry best;                // the try the outcome refers to
  std::vector<TGainTry> tries;  // every try, in order
};

// Limits at a gain in dB and measures the output: false when it could not.
using TGainTrial = std::function<bool(double gainDb, TGainTry& result)>;

// Finds the input gain whose limited output has the target's integrated loudness by a
// bracketed search: secant steps from the first guess while the target is on one side of
// every try (falling back to the end of the allowed range when the output stops getting
// louder), then regula falsi (Illinois variant) inside the bracket, and halving when a
// step would not move. The loudness is taken to rise with the gain, not necessarily
// linearly nor strictly. Calls limitAt once per try, on the calling thread.
TGainSearchResult FindTargetGain(const TGainSearch& search, const TGainTrial& limitAt);
