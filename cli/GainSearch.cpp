// SPDX-License-Identifier: MIT
#include "GainSearch.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Below this slope (LU per dB) the output is taken to have stopped getting louder.
constexpr double kFlatSlope = 0.02;
// Slopes are clamped to at most this: the output never gets louder faster than the gain
// by much (only gating near the absolute threshold adds to it).
constexpr double kSteepestSlope = 2.0;

// The search's state; gains are kept as whole steps of the grid.
//   lo, hi : the bracket: the try nearest above the target's gain that is too quiet (lo)
//            and the nearest below it that is too loud (hi), when there is one
//   loScale, hiScale : the Illinois factors for the bracket ends' distances to the target
//   lastSide : which end the previous bracketed step replaced (-1 lo, +1 hi, 0 none)
class TSearch {
 public:
  TSearch(const TGainSearch& s, const TGainTrial& f) : search(s), limitAt(f) {
    lowStep = std::llround(std::ceil(search.lowDb / search.gridDb - 1e-9));
    highStep = std::llround(std::floor(search.highDb / search.gridDb + 1e-9));
  }

  TGainSearchResult Run() {
    long long step = Snap(search.firstGuessDb);
    // Every pass of the loop runs a new try (the steps chosen avoid the ones tried), so
    // the bound only guards against a step that repeats one.
    for (int pass = 0;; ++pass) {
      if (pass >= 2 * search.maxTries) {
        return Finish(TGainSearchOutcome::Stuck, Closest());
      }
      const std::optional<size_t> index = Try(step);
      if (!index) {
        return Finish(TGainSearchOutcome::Failed,
                      result.tries.empty() ? TGainTry{} : result.tries.back());
      }
      const TGainTry current = result.tries[*index];
      const double miss = Miss(current);
      if (std::fabs(miss) <= search.toleranceLu) {
        return Finish(TGainSearchOutcome::Reached, current);
      }
      Place(*index, miss);
      if (static_cast<int>(result.tries.size()) >= search.maxTries) {
        return Finish(TGainSearchOutcome::Stuck, Closest());
      }
      std::optional<long long> next;
      if (lo && hi) {
        next = InsideBracket();
        if (!next) {
          return Finish(TGainSearchOutcome::Stuck, Closest());
        }
      } else if (lo) {
        if (StepOf(*lo) >= highStep) {
          return Finish(TGainSearchOutcome::TooQuiet, Loudest());
        }
        next = Outward(+1);
      } else {
        if (StepOf(*hi) <= lowStep) {
          return Finish(TGainSearchOutcome::TooLoud, Quietest());
        }
        next = Outward(-1);
      }
      step = *next;
    }
  }

 private:
  double Miss(const TGainTry& t) const { return t.loudnessLufs - search.targetLufs; }
  long long StepOf(size_t index) const { return steps[index]; }
  double GainOf(long long step) const { return static_cast<double>(step) * search.gridDb; }

  long long Snap(double gainDb) const {
    const double clamped = std::clamp(gainDb, search.lowDb, search.highDb);
    return std::clamp(std::llround(clamped / search.gridDb), lowStep, highStep);
  }

  // The index of the try at step, running it when it has not been run.
  std::optional<size_t> Try(long long step) {
    for (size_t i = 0; i < steps.size(); ++i) {
      if (steps[i] == step) {
        return i;
      }
    }
    TGainTry t;
    t.gainDb = GainOf(step);
    if (!limitAt(t.gainDb, t)) {
      return std::nullopt;
    }
    t.gainDb = GainOf(step);
    result.tries.push_back(t);
    steps.push_back(step);
    return result.tries.size() - 1;
  }

  // Makes the try an end of the bracket when it is nearer the target's gain than the end
  // on its side; a non-finite loudness counts as too quiet.
  void Place(size_t index, double miss) {
    if (!(miss > 0.0)) {
      if (!lo || StepOf(index) > StepOf(*lo)) {
        if (hi && lastSide == -1) {
          hiScale *= 0.5;
        }
        lo = index;
        loScale = 1.0;
        lastSide = -1;
      }
      quietSide.push_back(index);
    } else {
      if (!hi || StepOf(index) < StepOf(*hi)) {
        if (lo && lastSide == +1) {
          loScale *= 0.5;
        }
        hi = index;
        hiScale = 1.0;
        lastSide = +1;
      }
      loudSide.push_back(index);
    }
  }

  // Regula falsi between the bracket's ends, halving when that would not move.
  std::optional<long long> InsideBracket() const {
    const long long a = StepOf(*lo);
    const long long b = StepOf(*hi);
    if (b - a <= 1 && a < b) {
      return std::nullopt;  // no gain of the grid lies between them
    }
    const double fa = Miss(result.tries[*lo]) * loScale;
    const double fb = Miss(result.tries[*hi]) * hiScale;
    double gain = 0.5 * (GainOf(a) + GainOf(b));
    if (std::isfinite(fa) && fb - fa > 0.0) {
      gain = GainOf(a) - fa * (GainOf(b) - GainOf(a)) / (fb - fa);
    }
    long long step = std::llround(gain / search.gridDb);
    const long long low = std::min(a, b) + 1;
    const long long high = std::max(a, b) - 1;
    if (low > high) {
      return std::nullopt;
    }
    if (step < low || step > high) {
      step = (a + b) / 2;
    }
    return std::clamp(step, low, high);
  }

  // A step away from every try, towards louder (+1) or quieter (-1): a secant through the
  // two latest tries on that side, or a slope of 1 from one; to the end of the range when
  // the output has stopped changing.
  std::optional<long long> Outward(int direction) const {
    const std::vector<size_t>& side = direction > 0 ? quietSide : loudSide;
    const size_t edge = direction > 0 ? *lo : *hi;
    const double miss = Miss(result.tries[edge]);
    double slope = 1.0;
    if (side.size() >= 2) {
      const TGainTry& a = result.tries[side[side.size() - 2]];
      const TGainTry& b = result.tries[side[side.size() - 1]];
      if (a.gainDb != b.gainDb && std::isfinite(a.loudnessLufs) && std::isfinite(b.loudnessLufs)) {
        slope = (b.loudnessLufs - a.loudnessLufs) / (b.gainDb - a.gainDb);
      }
    }
    const long long end = direction > 0 ? highStep : lowStep;
    if (!std::isfinite(miss) || !(slope > kFlatSlope)) {
      return end;
    }
    slope = std::min(slope, kSteepestSlope);
    // Aim a quarter of the tolerance past the target, so that a concave curve's
    // undershooting secant still tends to land inside the tolerance or across it.
    const double aim = -miss + direction * 0.25 * search.toleranceLu;
    const double gain = result.tries[edge].gainDb + aim / slope;
    long long step = Snap(gain);
    const long long from = StepOf(edge);
    if (direction > 0) {
      step = std::max(step, from + 1);
    } else {
      step = std::min(step, from - 1);
    }
    return std::clamp(step, lowStep, highStep);
  }

  TGainTry Closest() const {
    return *std::min_element(result.tries.begin(), result.tries.end(),
                             [&](const TGainTry& a, const TGainTry& b) {
                               return std::fabs(Miss(a)) < std::fabs(Miss(b));
                             });
  }
  TGainTry Loudest() const {
    return *std::max_element(
        result.tries.begin(), result.tries.end(),
        [](const TGainTry& a, const TGainTry& b) { return a.loudnessLufs < b.loudnessLufs; });
  }
  TGainTry Quietest() const {
    return *std::min_element(
        result.tries.begin(), result.tries.end(),
        [](const TGainTry& a, const TGainTry& b) { return a.loudnessLufs < b.loudnessLufs; });
  }

  TGainSearchResult Finish(TGainSearchOutcome outcome, const TGainTry& best) {
    result.outcome = outcome;
    result.best = best;
    return result;
  }

  const TGainSearch& search;
  const TGainTrial& limitAt;
  long long lowStep = 0;
  long long highStep = 0;
  TGainSearchResult result;
  std::vector<long long> steps;   // grid step of every try
  std::vector<size_t> quietSide;  // tries below the target, in order
  std::vector<size_t> loudSide;   // tries above it, in order
  std::optional<size_t> lo;
  std::optional<size_t> hi;
  double loScale = 1.0;
  double hiScale = 1.0;
  int lastSide = 0;
};

}  // namespace

TGainSearchResult FindTargetGain(const TGainSearch& search, const TGainTrial& limitAt) {
  if (!(search.gridDb > 0.0) || !(search.lowDb <= search.highDb) || search.maxTries < 1) {
    return {};
  }
  return TSearch(search, limitAt).Run();
}
