// SPDX-License-Identifier: MIT
// Follows one channel's input the way the limiter finds its half-waves, and checks every
// output sample against the half-wave it belongs to. Shared by the soak and the Process
// fuzzer; it knows nothing of how the engine computes its gains. Its crossing test is
// written here apart from the engine's on purpose: sharing the engine's code would share
// its faults.
//
// Half-waves are found as the engine finds them: the first input of a start is compared
// with a seed (its own negation, or 1.0 for a zero), and a crossing is a previous sample p
// and a sample x whose float product p * x is <= 0 with p != 0. A NaN product is no
// crossing. The half-wave under way ends with the sample before the crossing. After N
// inputs of exactly zero (either sign) in a row the engine starts afresh: the half-wave
// under way is dropped unfinished, and the next input that is not zero is seeded like a
// first input.
//
// Per output step, with latency N - 1 (the output of step t is the input of step
// t - (N - 1)), these must hold:
//   - while the delay line fills (no input yet for the step), the output is +0.0;
//   - a NaN input comes out as a NaN, or as +0.0 where a silenced half-wave's pass wrote
//     it (see below);
//   - a NaN output stems from a NaN input at that position: with settings inside the
//     scales' range every gain is finite and above zero, and no half-wave with an
//     infinite cell is multiplied, so no other sample can become a NaN;
//   - silence: every sample of a finished half-wave of at most N - 1 samples whose peak or
//     level (input gain x peak) is infinite comes out as +0.0;
//   - ceiling: every sample of a finished half-wave of at most N - 1 samples with a finite
//     peak has |y| <= the bound in force when that half-wave finished.
// The first sample after a half-wave whose length is a multiple of N, which the longer
// half-wave's pass also covers ("doubly scaled"), is exempt from the last two and may
// come out as +0.0 for a NaN.
//
// The engine compares each input with the previous one as its delay line holds it. That
// is the input itself, except after a doubly-scaled sample, which the next comparison
// sees multiplied by the long half-wave's gain g. A gain only rescales, so the decision
// stays the same unless the scaled product may round to zero or the scaled sample may
// become zero (the +0.0 of a silenced half-wave). With settings inside the scales'
// range (input gain 0.25 to 15.85, ceiling 0.126 to 1) and inputs of at most M in
// magnitude, g is at least 1e-3 / max(M, 1); where that cannot rule a different
// decision out, the checker can no longer tell the engine's half-waves and stops
// checking ceilings and NaN outputs until the next Restart ("lost").
//
// State:
//   cells        : N, the delay-line size
//   steps        : inputs seen since the last Restart
//   prev         : the previous input (the seed before the first)
//   silentRun    : inputs of exactly zero in a row, counted up to N
//   current      : id of the half-wave under way, or kNone before the first crossing
//   start, peak  : first input index and largest |x| of the half-wave under way
//   positions    : ring of N entries, per input index: its half-wave, its value, and
//                  whether a long half-wave's pass also covered it
//   waves        : ring of half-wave records by id: finished, checked, silencing,
//                  silent, bound
//   largest, sawInfinity : largest finite |x| since the Restart, and whether an infinity came
//   afterDoubly  : the previous input was doubly scaled
//   lost         : the half-waves can no longer be told (see above)
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace hgtest {

class THalfWaveChecker {
 public:
  static constexpr int64_t kNone = -1;

  explicit THalfWaveChecker(int32_t cells)
      : cells_(cells),
        positions_(static_cast<size_t>(cells > 0 ? cells : 1)),
        waves_(static_cast<size_t>(2 * (cells > 0 ? cells : 1) + 4)) {
    Restart();
  }

  // A new start of the engine: empty delay line, unprimed, no half-wave.
  void Restart() {
    steps_ = 0;
    outputs_ = 0;
    primed_ = false;
    prev_ = 0.0f;
    silentRun_ = 0;
    current_ = kNone;
    nextId_ = 0;
    start_ = 0;
    peak_ = 0.0f;
    largest_ = 0.0f;
    sawInfinity_ = false;
    afterDoubly_ = false;
    lost_ = false;
  }

  // The next input sample; bound is the ceiling (plus any tolerance the caller allows)
  // and inputGain the input gain in force while this sample is processed.
  void Input(float x, float bound, float inputGain = 1.0f) {
    if (!primed_) {
      primed_ = true;
      prev_ = (x != 0.0f) ? -x : 1.0f;
    }
    if (x != 0.0f) {
      if (silentRun_ == cells_) {
        prev_ = -x;
      }
      silentRun_ = 0;
    }
    const int64_t index = steps_++;
    if (std::isinf(x)) {
      sawInfinity_ = true;
    } else if (std::fabs(x) > largest_) {
      largest_ = std::fabs(x);
    }
    if (afterDoubly_ && !lost_ && MayDecideOtherwise(prev_, x)) {
      lost_ = true;
      ++lostCount_;
    }
    afterDoubly_ = false;
    bool doubly = false;
    if (prev_ * x <= 0.0f && prev_ != 0.0f) {
      if (current_ != kNone) {
        TWave& wave = WaveOf(current_);
        const int64_t length = index - start_;
        wave.finished = true;
        wave.bound = bound;
        wave.checked = !lost_ && length <= cells_ - 1 && std::isfinite(peak_);
        wave.silencing = std::isinf(peak_) || std::isinf(inputGain * peak_);
        wave.silent = !lost_ && length <= cells_ - 1 && wave.silencing;
        ++finishedWaves_;
        if (wave.checked) {
          ++checkedWaves_;
        }
        doubly = length >= cells_ && length % cells_ == 0;
        afterDoubly_ = doubly;
      }
      current_ = nextId_++;
      TWave& fresh = WaveOf(current_);
      fresh.finished = false;
      fresh.checked = false;
      fresh.silencing = false;
      fresh.silent = false;
      fresh.bound = 0.0f;
      start_ = index;
      peak_ = 0.0f;
    }
    if (x == 0.0f && silentRun_ < cells_ && ++silentRun_ == cells_) {
      current_ = kNone;
      peak_ = 0.0f;
    }
    const float magnitude = std::fabs(x);
    if (magnitude > peak_) {
      peak_ = magnitude;
    }
    TPosition& slot = positions_[static_cast<size_t>(index % cells_)];
    slot.wave = current_;
    slot.value = x;
    slot.doubly = doubly;
    prev_ = x;
  }

  // The output of the step whose input was given last. False (with Failure() set) when
  // the sample breaks one of the rules above.
  bool Output(float y) {
    const int64_t step = outputs_++;
    const int64_t j = step - (cells_ - 1);
    if (j < 0) {
      if (y != 0.0f || std::signbit(y)) {
        return Fail("output %.9g while the delay line fills, at step %lld", y, Wide(step));
      }
      return true;
    }
    const TPosition& slot = positions_[static_cast<size_t>(j % cells_)];
    const float x = slot.value;
    const bool positiveZero = y == 0.0f && !std::signbit(y);
    if (std::isnan(x) && !std::isnan(y) && !(positiveZero && MaySilence(slot))) {
      return Fail("NaN input at %lld came out as %.9g", Wide(j), y);
    }
    if (std::isnan(y)) {
      if (!std::isnan(x)) {
        return Fail("NaN output for the input %.9g at %lld", x, Wide(j));
      }
      return true;
    }
    if (lost_ || slot.wave == kNone || slot.doubly) {
      return true;
    }
    const TWave& wave = WaveOf(slot.wave);
    if (wave.finished && wave.silent && !positiveZero) {
      return Fail("output %.9g (input %.9g at %lld) of a silenced half-wave", y, x, Wide(j));
    }
    if (wave.finished && wave.checked && !(std::fabs(y) <= wave.bound)) {
      return Fail("output %.9g (input %.9g at %lld) above the ceiling %.9g", y, x, Wide(j),
                  wave.bound);
    }
    return true;
  }

  // An output step whose sample the caller does not have (a drain that delivers fewer
  // samples than it processed).
  void SkipOutput() { ++outputs_; }

  const std::string& Failure() const { return failure_; }
  int64_t FinishedWaves() const { return finishedWaves_; }
  int64_t CheckedWaves() const { return checkedWaves_; }
  // How often the checker lost track of the half-waves (at most once per Restart).
  int64_t LostCount() const { return lostCount_; }

 private:
  struct TPosition {
    int64_t wave = kNone;
    float value = 0.0f;
    bool doubly = false;
  };
  struct TWave {
    bool finished = false;
    bool checked = false;
    bool silencing = false;  // its peak or level was infinite: its pass writes +0.0
    bool silent = false;     // silencing, at most N - 1 samples, not lost: all +0.0
    float bound = 0.0f;
  };

  // Whether a silenced half-wave's pass may have written the cell of this position: its
  // own half-wave's, or at a doubly-scaled position the longer one's before it.
  bool MaySilence(const TPosition& slot) {
    if (slot.doubly || lost_) {
      return true;
    }
    return slot.wave != kNone && WaveOf(slot.wave).finished && WaveOf(slot.wave).silencing;
  }

  // Whether the crossing test of x against p scaled by an unknown gain g >= the floor
  // above (or made +0.0 once a half-wave may be silenced) may decide otherwise than
  // against p.
  bool MayDecideOtherwise(float p, float x) const {
    if (std::isnan(x) || std::isnan(p) || p == 0.0f) {
      return false;
    }
    if (sawInfinity_ || !(largest_ < 1e37f)) {
      return true;
    }
    const double floor = 1e-3 / (largest_ > 1.0f ? static_cast<double>(largest_) : 1.0);
    const double scaled = std::fabs(static_cast<double>(p)) * floor;
    if (std::isinf(p) || scaled < 1e-40) {
      return true;
    }
    if (x == 0.0f || std::signbit(x) != std::signbit(p)) {
      return false;
    }
    return scaled * std::fabs(static_cast<double>(x)) < 1e-40;
  }

  TWave& WaveOf(int64_t id) {
    return waves_[static_cast<size_t>(id % static_cast<int64_t>(waves_.size()))];
  }
  static long long Wide(int64_t value) { return static_cast<long long>(value); }

  template <class... Args>
  bool Fail(const char* format, Args... args) {
    if (failure_.empty()) {
      char text[256];
      std::snprintf(text, sizeof(text), format, args...);
      failure_ = text;
    }
    return false;
  }

  int32_t cells_;
  std::vector<TPosition> positions_;
  std::vector<TWave> waves_;
  int64_t steps_ = 0;
  int64_t outputs_ = 0;
  bool primed_ = false;
  float prev_ = 0.0f;
  int32_t silentRun_ = 0;
  int64_t current_ = kNone;
  int64_t nextId_ = 0;
  int64_t start_ = 0;
  float peak_ = 0.0f;
  float largest_ = 0.0f;
  bool sawInfinity_ = false;
  bool afterDoubly_ = false;
  bool lost_ = false;
  int64_t lostCount_ = 0;
  int64_t finishedWaves_ = 0;
  int64_t checkedWaves_ = 0;
  std::string failure_;
};

}  // namespace hgtest
