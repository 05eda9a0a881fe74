// SPDX-License-Identifier: MIT
#include "TTruePeakChannel.h"

#include <cfloat>
#include <limits>
#include <new>

using hg::truepeak::TOverReading;

namespace {

constexpr int64_t kNoCell = std::numeric_limits<int64_t>::max();
// Readings are brought to the ceiling times (1 - 2^-18): room for the float rounding of the
// filter's sums (12 terms) and of the factors, about 3.3e-5 dB.
constexpr double kTargetShare = 1.0 - 0x1p-18;

float Magnitude(float x) { return x < 0.0f ? -x : x; }
double Magnitude(double x) { return x < 0.0 ? -x : x; }
float Held(float cell) { return cell == EmptyMark ? 0.0f : cell; }
bool IsCrossing(float p, float x) { return p * x <= 0.0f && p != 0.0f; }

}  // namespace

TTruePeakChannel::TTruePeakChannel(int32_t ringCells, int32_t sampleRate)
    : set_(hg::truepeak::DetectorSetFor(sampleRate)),
      ringSize_(ringCells),
      records_(ringCells + 2),
      owner_(nullptr),
      spanStart_(nullptr),
      spanEnd_(nullptr),
      factor_(nullptr),
      touched_(nullptr) {
  if (ringCells < kMinRing) {
    throw std::bad_alloc();
  }
  try {
    const auto cells = static_cast<size_t>(ringCells);
    const auto slots = static_cast<size_t>(records_);
    owner_ = new int64_t[cells];
    spanStart_ = new int64_t[slots];
    spanEnd_ = new int64_t[slots];
    factor_ = new double[slots];
    touched_ = new int64_t[slots];
  } catch (...) {
    delete[] owner_;
    delete[] spanStart_;
    delete[] spanEnd_;
    delete[] factor_;
    throw;
  }
  Clear();
}

TTruePeakChannel::~TTruePeakChannel() {
  delete[] owner_;
  delete[] spanStart_;
  delete[] spanEnd_;
  delete[] factor_;
  delete[] touched_;
}

void TTruePeakChannel::Clear() {
  taken_ = 0;
  firstHeld_ = 1 - static_cast<int64_t>(ringSize_);
  for (float& r : raw_) {
    r = 0.0f;
  }
  hwStart_ = -1;
  hwPeak_ = 0.0f;
  hwTop_ = 0.0f;
  prevTop_ = 0.0f;
  firstLive_ = -1;
  checkPos_ = -static_cast<int64_t>(set_.after);
  nextId_ = 0;
  for (int32_t i = 0; i < ringSize_; ++i) {
    owner_[i] = -1;
  }
  for (int32_t i = 0; i < records_; ++i) {
    spanStart_[i] = 0;
    spanEnd_[i] = 0;
    factor_[i] = 1.0;
  }
  touchedCount_ = 0;
}

float* TTruePeakChannel::Cell(const TLimiterChannel& ch, int64_t j) const {
  return ch.ringBegin + (j % ringSize_);
}

float TTruePeakChannel::Step(TLimiterChannel& ch, const TLimiterProgram& settings, float x) {
  float* const cell = ch.writePos;
  *cell = x;
  ch.prevPos = cell;
  ch.writePos = (cell + 1 == ch.ringEnd) ? ch.ringBegin : cell + 1;
  const int64_t n = taken_;
  raw_[n & (kRawCells - 1)] = x;
  firstHeld_ = n + 1 - ringSize_;
  if (n >= set_.after) {
    HeadStep(ch, settings, n - set_.after);
  }
  taken_ = n + 1;
  return Held(*ch.writePos);
}

void TTruePeakChannel::HeadStep(TLimiterChannel& ch, const TLimiterProgram& settings, int64_t h) {
  const float x = raw_[h & (kRawCells - 1)];
  float p = h == 0 ? ch.prevSeed : raw_[(h - 1) & (kRawCells - 1)];
  // A full delay line of zeros starts the channel afresh, as in the sample-peak mode
  // (TChannelState::silentRun): the next input that is not zero begins a half-wave.
  const bool zero = x == 0.0f;
  if (!zero && ch.silentRun != 0) [[unlikely]] {
    if (ch.silentRun == ringSize_) {
      p = -x;
    }
    ch.silentRun = 0;
  }
  float window[hg::truepeak::kMaxWindow];
  const int32_t length = set_.before + set_.after + 1;
  for (int32_t i = 0; i < length; ++i) {
    window[i] = raw_[(h - set_.before + i) & (kRawCells - 1)];
  }
  const float top = hg::truepeak::LargestReading(set_, window);
  if (IsCrossing(p, x)) {
    if (hwStart_ >= 0) {
      Finish(ch, settings, h, hwPeak_, hwTop_ > hwPeak_ ? hwTop_ : hwPeak_);
    }
    hwStart_ = h;
    hwPeak_ = 0.0f;
    hwTop_ = prevTop_;
    firstLive_ = -1;
  }
  if (zero && ch.silentRun < ringSize_ && ++ch.silentRun == ringSize_) [[unlikely]] {
    ch.StartAfresh();
    hwStart_ = -1;
    hwPeak_ = 0.0f;
    hwTop_ = 0.0f;
    firstLive_ = -1;
  }
  const float magnitude = Magnitude(x);
  if (magnitude > hwPeak_) {
    hwPeak_ = magnitude;
  }
  if (top > hwTop_) {
    hwTop_ = top;
  }
  if (firstLive_ < 0 && x != 0.0f) {
    firstLive_ = h;
  }
  prevTop_ = top;
  // The intervals whose windows end before the first non-zero sample under way.
  const int64_t live = firstLive_ >= 0 ? firstLive_ : h + 1;
  const int64_t to = live - set_.after - 1;
  int64_t from = firstHeld_ + set_.before;
  if (from < checkPos_) {
    from = checkPos_;
  }
  if (to >= from) {
    CheckRange(ch, settings, from, to);
  }
  if (to + 1 > checkPos_) {
    checkPos_ = to + 1;
  }
}

void TTruePeakChannel::Finish(TLimiterChannel& ch, const TLimiterProgram& settings, int64_t end,
                              float samplePeak, float truePeak) {
  // The envelope follows the sample peaks, as in the sample-peak mode; only the bound of
  // the half-wave's own gain takes its true peak.
  const float inputGain = LoadSetting(settings.inputGain);
  const float level = inputGain * samplePeak;
  THalfWaveGain g{0.0f, true};
  if (!hg::IsSilenced(samplePeak, level)) {
    const float softness = LoadSetting(settings.softness);
    const float from = ch.EnvelopeStep(
        level, [](float l) { return static_cast<float>(hg::ExactLog(l)); },
        [&](int32_t count) { return hg::ReleaseLevel(ch.attackLog, softness, count); });
    g = {hg::GainFactor(inputGain, LoadSetting(settings.outCeiling), from, truePeak), false};
  }
  // Its leading zeros stay as they are (a factor leaves them 0.0): the half-wave's record
  // starts at its first non-zero sample, so that a long silence before it, already out,
  // does not keep it from being rescaled. One whose first non-zero sample is out already
  // is limited in the cells still held and never rescaled.
  const int64_t live = firstLive_ >= 0 ? firstLive_ : end;
  const int64_t first = live > firstHeld_ ? live : firstHeld_;
  const int64_t id = nextId_++;
  const int64_t slot = id % records_;
  spanStart_[slot] = live;
  spanEnd_[slot] = end;
  factor_[slot] = 1.0;
  float* cell = Cell(ch, first);
  int64_t* mark = owner_ + (cell - ch.ringBegin);
  for (int64_t j = first; j < end; ++j) {
    if (g.silence) {
      *cell = 0.0f;
    } else if (g.factor != 1.0f) {
      *cell = *cell * g.factor;
    }
    *mark = id;
    ++cell;
    ++mark;
    if (cell == ch.ringEnd) {
      cell = ch.ringBegin;
      mark = owner_;
    }
  }
}

void TTruePeakChannel::FetchWindow(const TLimiterChannel& ch, int64_t m, float* window) const {
  const int32_t length = set_.before + set_.after + 1;
  int64_t j = m - set_.before;
  int32_t i = 0;
  for (; i < length && j < 0; ++i, ++j) {
    window[i] = 0.0f;
  }
  if (i == length) {
    return;
  }
  const float* cell = Cell(ch, j);
  for (; i < length; ++i) {
    window[i] = Held(*cell);
    if (++cell == ch.ringEnd) {
      cell = ch.ringBegin;
    }
  }
}

void TTruePeakChannel::CheckRange(TLimiterChannel& ch, const TLimiterProgram& settings,
                                  int64_t from, int64_t to) {
  const float ceiling = LoadSetting(settings.outCeiling);
  if (!(ceiling > 0.0f && ceiling <= FLT_MAX)) {
    return;
  }
  const double target = static_cast<double>(ceiling) * kTargetShare;
  float window[hg::truepeak::kMaxWindow];
  int64_t lo = from;
  for (int32_t round = 0; round < kRounds; ++round) {
    bool any = false;
    for (int64_t m = lo; m <= to; ++m) {
      FetchWindow(ch, m, window);
      const TOverReading over = hg::truepeak::WorstOver(set_, window, ceiling);
      if (over.which < 0) {
        continue;
      }
      any = true;
      Constrain(m, over.magnitude, target);
    }
    if (!any) {
      return;
    }
    const int64_t lowest = ApplyPending(ch);
    if (lowest == kNoCell) {
      break;
    }
    lo = lowest - set_.after;
    if (lo < firstHeld_ + set_.before) {
      lo = firstHeld_ + set_.before;
    }
  }
  FinalBound(ch, lo < from ? lo : from, to, target);
}

void TTruePeakChannel::Constrain(int64_t m, float reading, double target) {
  // Every half-wave still held in the reading's window, by ceiling / reading: the reading
  // itself comes down to the ceiling, and the readings beside it move the same way.
  const double f = target / static_cast<double>(reading);
  int64_t previous = -1;
  for (int64_t j = m - set_.before; j <= m + set_.after; ++j) {
    const int64_t id = IdOf(j);
    if (id >= 0 && id != previous) {
      Pend(id, f);
      previous = id;
    }
  }
}

void TTruePeakChannel::Pend(int64_t id, double f) {
  const int64_t slot = id % records_;
  if (spanStart_[slot] < firstHeld_ || !(f >= 0.0 && f < factor_[slot])) {
    return;
  }
  if (factor_[slot] == 1.0) {
    touched_[touchedCount_++] = id;
  }
  factor_[slot] = f;
}

int64_t TTruePeakChannel::IdOf(int64_t j) const {
  if (j < 0 || j >= hwStart_ || j < firstHeld_) {
    return -1;
  }
  const int64_t id = owner_[j % ringSize_];
  if (id < 0) {
    return -1;
  }
  const int64_t slot = id % records_;
  return (spanStart_[slot] <= j && j < spanEnd_[slot]) ? id : -1;
}

void TTruePeakChannel::Allowance(const TLimiterChannel& ch, int64_t m, int64_t split, double target,
                                 double* low, double* high) const {
  float window[hg::truepeak::kMaxWindow];
  FetchWindow(ch, m, window);
  const int32_t length = set_.before + set_.after + 1;
  const bool across = m - set_.before < split;
  for (int32_t which = 0; which < hg::truepeak::kReadings; ++which) {
    if (!hg::truepeak::Takes(set_, which)) {
      continue;
    }
    double elders = 0.0;  // the cells before the split, which keep their values
    double scaled = 0.0;  // the cells from it on, times the factor
    double bound = 0.0;   // sum of |coefficient| x |cell|
    for (int32_t i = 0; i < length; ++i) {
      const double term =
          hg::truepeak::Coefficient(set_, which, i) * static_cast<double>(window[i]);
      if (m - set_.before + i < split) {
        elders += term;
      } else {
        scaled += term;
      }
      bound += Magnitude(term);
    }
    if (!across) {
      // Wholly scaled: kept within the target for any smaller factor as well.
      if (bound > 0.0 && target / bound < *high) {
        *high = target / bound;
      }
    } else if (scaled == 0.0) {
      if (Magnitude(elders) > target) {
        *low = 2.0;  // no factor helps
      }
    } else {
      double a = (-target - elders) / scaled;
      double b = (target - elders) / scaled;
      if (a > b) {
        const double t = a;
        a = b;
        b = t;
      }
      if (a > *low) {
        *low = a;
      }
      if (b < *high) {
        *high = b;
      }
    }
  }
}

void TTruePeakChannel::FinalBound(TLimiterChannel& ch, int64_t from, int64_t to, double target) {
  const float ceiling = static_cast<float>(target / kTargetShare);
  float window[hg::truepeak::kMaxWindow];
  int64_t over = -1;
  for (int64_t m = from; m <= to && over < 0; ++m) {
    FetchWindow(ch, m, window);
    if (hg::truepeak::WorstOver(set_, window, ceiling).which >= 0) {
      over = m;
    }
  }
  if (over < 0) {
    return;
  }
  int64_t newest = over + set_.after;
  if (newest > hwStart_ - 1) {
    newest = hwStart_ - 1;
  }
  int64_t id = IdOf(newest);
  for (int32_t tries = 0; id >= 0 && tries < kBoundSplits; ++tries, --id) {
    const int64_t split = spanStart_[id % records_];
    if (split < firstHeld_ || id <= nextId_ - records_) {
      return;
    }
    // One factor for every finished half-wave from the split on: the readings wholly
    // within them by their bound, those across the split by their actual values.
    double low = 0.0;
    double high = 1.0;
    for (int64_t m = split - set_.after; m <= to && low <= high; ++m) {
      Allowance(ch, m, split, target, &low, &high);
    }
    const bool fits = low <= high;
    const double f = high;
    if (fits) {
      for (int64_t k = id; k < nextId_; ++k) {
        Pend(k, f);
      }
      ApplyPending(ch);
      return;
    }
  }
}

int64_t TTruePeakChannel::ApplyPending(TLimiterChannel& ch) {
  int64_t lowest = kNoCell;
  for (int32_t t = 0; t < touchedCount_; ++t) {
    const int64_t slot = touched_[t] % records_;
    float f = static_cast<float>(factor_[slot]);
    if (static_cast<double>(f) > factor_[slot]) {
      f = hg::NextTowardZero(f);
    }
    factor_[slot] = 1.0;
    const int64_t first = spanStart_[slot];
    if (first < lowest) {
      lowest = first;
    }
    float* cell = Cell(ch, first);
    for (int64_t j = first; j < spanEnd_[slot]; ++j) {
      *cell = *cell * f;
      if (++cell == ch.ringEnd) {
        cell = ch.ringBegin;
      }
    }
  }
  touchedCount_ = 0;
  return lowest;
}
