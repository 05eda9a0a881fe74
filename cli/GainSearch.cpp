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
  TSearch(const TGainSearch& s, const TGainTrial& f) : search_(s), limitAt_(f) {
    lowStep_ = std::llround(std::ceil(search_.lowDb / search_.gridDb - 1e-9));
    highStep_ = std::llround(std::floor(search_.highDb / search_.gridDb + 1e-9));
  }

  TGainSearchResult Run() {
    long long step = Snap(search_.firstGuessDb);
    // Every pass of the loop runs a new try (the steps chosen avoid the ones tried), so
    // the bound only guards against a step that repeats one.
    for (int pass = 0;; ++pass) {
      if (pass >= 2 * search_.maxTries) {
        return Finish(TGainSearchOutcome::Stuck, Closest());
      }
      const std::optional<size_t> index = Try(step);
      if (!index) {
        return Finish(TGainSearchOutcome::Failed,
                      result_.tries.empty() ? TGainTry{} : result_.tries.back());
      }
      const TGainTry current = result_.tries[*index];
      const double miss = Miss(current);
      if (std::fabs(miss) <= search_.toleranceLu) {
        return Finish(TGainSearchOutcome::Reached, current);
      }
      Place(*index, miss);
      if (static_cast<int>(result_.tries.size()) >= search_.maxTries) {
        return Finish(TGainSearchOutcome::Stuck, Closest());
      }
      std::optional<long long> next;
      if (lo_ && hi_) {
        next = InsideBracket();
        if (!next) {
          return Finish(TGainSearchOutcome::Stuck, Closest());
        }
      } else if (lo_) {
        if (StepOf(*lo_) >= highStep_) {
          return Finish(TGainSearchOutcome::TooQuiet, Loudest());
        }
        next = Outward(+1);
      } else {
        if (StepOf(*hi_) <= lowStep_) {
          return Finish(TGainSearchOutcome::TooLoud, Quietest());
        }
        next = Outward(-1);
      }
      step = *next;
    }
  }

 private:
  double Miss(const TGainTry& t) const { return t.loudnessLufs - search_.targetLufs; }
  long long StepOf(size_t index) const { return steps_[index]; }
  double GainOf(long long step) const { return static_cast<double>(step) * search_.gridDb; }

  long long Snap(double gainDb) const {
    const double clamped = std::clamp(gainDb, search_.lowDb, search_.highDb);
    return std::clamp(std::llround(clamped / search_.gridDb), lowStep_, highStep_);
  }

  // The index of the try at step, running it when it has not been run.
  std::optional<size_t> Try(long long step) {
    for (size_t i = 0; i < steps_.size(); ++i) {
      if (steps_[i] == step) {
        return i;
      }
    }
    TGainTry t;
    t.gainDb = GainOf(step);
    if (!limitAt_(t.gainDb, t)) {
      return std::nullopt;
    }
    t.gainDb = GainOf(step);
    result_.tries.push_back(t);
    steps_.push_back(step);
    return result_.tries.size() - 1;
  }

  // Makes the try an end of the bracket when it is nearer the target's gain than the end
  // on its side; a non-finite loudness counts as too quiet.
  void Place(size_t index, double miss) {
    if (!(miss > 0.0)) {
      if (!lo_ || StepOf(index) > StepOf(*lo_)) {
        if (hi_ && lastSide_ == -1) {
          hiScale_ *= 0.5;
        }
        lo_ = index;
        loScale_ = 1.0;
        lastSide_ = -1;
      }
      quietSide_.push_back(index);
    } else {
      if (!hi_ || StepOf(index) < StepOf(*hi_)) {
        if (lo_ && lastSide_ == +1) {
          loScale_ *= 0.5;
        }
        hi_ = index;
        hiScale_ = 1.0;
        lastSide_ = +1;
      }
      loudSide_.push_back(index);
    }
  }

  // Regula falsi between the bracket's ends, halving when that would not move.
  std::optional<long long> InsideBracket() const {
    const long long a = StepOf(*lo_);
    const long long b = StepOf(*hi_);
    if (b - a <= 1 && a < b) {
      return std::nullopt;  // no gain of the grid lies between them
    }
    const double fa = Miss(result_.tries[*lo_]) * loScale_;
    const double fb = Miss(result_.tries[*hi_]) * hiScale_;
    double gain = 0.5 * (GainOf(a) + GainOf(b));
    if (std::isfinite(fa) && fb - fa > 0.0) {
      gain = GainOf(a) - fa * (GainOf(b) - GainOf(a)) / (fb - fa);
    }
    long long step = std::llround(gain / search_.gridDb);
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
    const std::vector<size_t>& side = direction > 0 ? quietSide_ : loudSide_;
    const size_t edge = direction > 0 ? *lo_ : *hi_;
    const double miss = Miss(result_.tries[edge]);
    double slope = 1.0;
    if (side.size() >= 2) {
      const TGainTry& a = result_.tries[side[side.size() - 2]];
      const TGainTry& b = result_.tries[side[side.size() - 1]];
      if (a.gainDb != b.gainDb && std::isfinite(a.loudnessLufs) && std::isfinite(b.loudnessLufs)) {
        slope = (b.loudnessLufs - a.loudnessLufs) / (b.gainDb - a.gainDb);
      }
    }
    const long long end = direction > 0 ? highStep_ : lowStep_;
    if (!std::isfinite(miss) || !(slope > kFlatSlope)) {
      return end;
    }
    slope = std::min(slope, kSteepestSlope);
    // Aim a quarter of the tolerance past the target, so that a concave curve's
    // undershooting secant still tends to land inside the tolerance or across it.
    const double aim = -miss + direction * 0.25 * search_.toleranceLu;
    const double gain = result_.tries[edge].gainDb + aim / slope;
    long long step = Snap(gain);
    const long long from = StepOf(edge);
    if (direction > 0) {
      step = std::max(step, from + 1);
    } else {
      step = std::min(step, from - 1);
    }
    return std::clamp(step, lowStep_, highStep_);
  }

  TGainTry Closest() const {
    return *std::min_element(result_.tries.begin(), result_.tries.end(),
                             [&](const TGainTry& a, const TGainTry& b) {
                               return std::fabs(Miss(a)) < std::fabs(Miss(b));
                             });
  }
  TGainTry Loudest() const {
    return *std::max_element(
        result_.tries.begin(), result_.tries.end(),
        [](const TGainTry& a, const TGainTry& b) { return a.loudnessLufs < b.loudnessLufs; });
  }
  TGainTry Quietest() const {
    return *std::min_element(
        result_.tries.begin(), result_.tries.end(),
        [](const TGainTry& a, const TGainTry& b) { return a.loudnessLufs < b.loudnessLufs; });
  }

  TGainSearchResult Finish(TGainSearchOutcome outcome, const TGainTry& best) {
    result_.outcome = outcome;
    result_.best = best;
    return result_;
  }

  const TGainSearch& search_;
  const TGainTrial& limitAt_;
  long long lowStep_ = 0;
  long long highStep_ = 0;
  TGainSearchResult result_;
  std::vector<long long> steps_;   // grid step of every try
  std::vector<size_t> quietSide_;  // tries below the target, in order
  std::vector<size_t> loudSide_;   // tries above it, in order
  std::optional<size_t> lo_;
  std::optional<size_t> hi_;
  double loScale_ = 1.0;
  double hiScale_ = 1.0;
  int lastSide_ = 0;
};

}  // namespace

TGainSearchResult FindTargetGain(const TGainSearch& search, const TGainTrial& limitAt) {
  if (!(search.gridDb > 0.0) || !(search.lowDb <= search.highDb) || search.maxTries < 1) {
    return {};
  }
  return TSearch(search, limitAt).Run();
}
