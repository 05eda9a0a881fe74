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
    : set(hg::truepeak::DetectorSetFor(sampleRate)),
      ringSize(ringCells),
      records(ringCells + 2),
      owner(nullptr),
      spanStart(nullptr),
      spanEnd(nullptr),
      factor(nullptr),
      touched(nullptr) {
  if (ringCells < kMinRing) {
    throw std::bad_alloc();
  }
  try {
    const auto cells = static_cast<size_t>(ringCells);
    const auto slots = static_cast<size_t>(records);
    owner = new int64_t[cells];
    spanStart = new int64_t[slots];
    spanEnd = new int64_t[slots];
    factor = new double[slots];
    touched = new int64_t[slots];
  } catch (...) {
    delete[] owner;
    delete[] spanStart;
    delete[] spanEnd;
    delete[] factor;
    throw;
  }
  Clear();
}

TTruePeakChannel::~TTruePeakChannel() {
  delete[] owner;
  delete[] spanStart;
  delete[] spanEnd;
  delete[] factor;
  delete[] touched;
}

void TTruePeakChannel::Clear() {
  taken = 0;
  firstHeld = 1 - static_cast<int64_t>(ringSize);
  for (float& r : raw) {
    r = 0.0f;
  }
  hwStart = -1;
  hwPeak = 0.0f;
  hwTop = 0.0f;
  prevTop = 0.0f;
  firstLive = -1;
  checkPos = -static_cast<int64_t>(set.after);
  nextId = 0;
  for (int32_t i = 0; i < ringSize; ++i) {
    owner[i] = -1;
  }
  for (int32_t i = 0; i < records; ++i) {
    spanStart[i] = 0;
    spanEnd[i] = 0;
    factor[i] = 1.0;
  }
  touchedCount = 0;
}

float* TTruePeakChannel::Cell(const TLimiterChannel& ch, int64_t j) const {
  return ch.ringBegin + (j % ringSize);
}

float TTruePeakChannel::Step(TLimiterChannel& ch, const TLimiterProgram& settings, float x) {
  float* const cell = ch.writePos;
  *cell = x;
  ch.prevPos = cell;
  ch.writePos = (cell + 1 == ch.ringEnd) ? ch.ringBegin : cell + 1;
  const int64_t n = taken;
  raw[n & (kRawCells - 1)] = x;
  firstHeld = n + 1 - ringSize;
  if (n >= set.after) {
    HeadStep(ch, settings, n - set.after);
  }
  taken = n + 1;
  return Held(*ch.writePos);
}

void TTruePeakChannel::HeadStep(TLimiterChannel& ch, const TLimiterProgram& settings, int64_t h) {
  const float x = raw[h & (kRawCells - 1)];
  float p = h == 0 ? ch.prevSeed : raw[(h - 1) & (kRawCells - 1)];
  // A full delay line of zeros starts the channel afresh, as in the sample-peak mode
  // (TChannelState::silentRun): the next input that is not zero begins a half-wave.
  const bool zero = x == 0.0f;
  if (!zero && ch.silentRun != 0) [[unlikely]] {
    if (ch.silentRun == ringSize) {
      p = -x;
    }
    ch.silentRun = 0;
  }
  float window[hg::truepeak::kMaxWindow];
  const int32_t length = set.before + set.after + 1;
  for (int32_t i = 0; i < length; ++i) {
    window[i] = raw[(h - set.before + i) & (kRawCells - 1)];
  }
  const float top = hg::truepeak::LargestReading(set, window);
  if (IsCrossing(p, x)) {
    if (hwStart >= 0) {
      Finish(ch, settings, h, hwPeak, hwTop > hwPeak ? hwTop : hwPeak);
    }
    hwStart = h;
    hwPeak = 0.0f;
    hwTop = prevTop;
    firstLive = -1;
  }
  if (zero && ch.silentRun < ringSize && ++ch.silentRun == ringSize) [[unlikely]] {
    ch.StartAfresh();
    hwStart = -1;
    hwPeak = 0.0f;
    hwTop = 0.0f;
    firstLive = -1;
  }
  const float magnitude = Magnitude(x);
  if (magnitude > hwPeak) {
    hwPeak = magnitude;
  }
  if (top > hwTop) {
    hwTop = top;
  }
  if (firstLive < 0 && x != 0.0f) {
    firstLive = h;
  }
  prevTop = top;
  // The intervals whose windows end before the first non-zero sample under way.
  const int64_t live = firstLive >= 0 ? firstLive : h + 1;
  const int64_t to = live - set.after - 1;
  int64_t from = firstHeld + set.before;
  if (from < checkPos) {
    from = checkPos;
  }
  if (to >= from) {
    CheckRange(ch, settings, from, to);
  }
  if (to + 1 > checkPos) {
    checkPos = to + 1;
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
  const int64_t live = firstLive >= 0 ? firstLive : end;
  const int64_t first = live > firstHeld ? live : firstHeld;
  const int64_t id = nextId++;
  const int64_t slot = id % records;
  spanStart[slot] = live;
  spanEnd[slot] = end;
  factor[slot] = 1.0;
  float* cell = Cell(ch, first);
  int64_t* mark = owner + (cell - ch.ringBegin);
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
      mark = owner;
    }
  }
}

void TTruePeakChannel::FetchWindow(const TLimiterChannel& ch, int64_t m, float* window) const {
  const int32_t length = set.before + set.after + 1;
  int64_t j = m - set.before;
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
      const TOverReading over = hg::truepeak::WorstOver(set, window, ceiling);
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
    lo = lowest - set.after;
    if (lo < firstHeld + set.before) {
      lo = firstHeld + set.before;
    }
  }
  FinalBound(ch, lo < from ? lo : from, to, target);
}

void TTruePeakChannel::Constrain(int64_t m, float reading, double target) {
  // Every half-wave still held in the reading's window, by ceiling / reading: the reading
  // itself comes down to the ceiling, and the readings beside it move the same way.
  const double f = target / static_cast<double>(reading);
  int64_t previous = -1;
  for (int64_t j = m - set.before; j <= m + set.after; ++j) {
    const int64_t id = IdOf(j);
    if (id >= 0 && id != previous) {
      Pend(id, f);
      previous = id;
    }
  }
}

void TTruePeakChannel::Pend(int64_t id, double f) {
  const int64_t slot = id % records;
  if (spanStart[slot] < firstHeld || !(f >= 0.0 && f < factor[slot])) {
    return;
  }
  if (factor[slot] == 1.0) {
    touched[touchedCount++] = id;
  }
  factor[slot] = f;
}

int64_t TTruePeakChannel::IdOf(int64_t j) const {
  if (j < 0 || j >= hwStart || j < firstHeld) {
    return -1;
  }
  const int64_t id = owner[j % ringSize];
  if (id < 0) {
    return -1;
  }
  const int64_t slot = id % records;
  return (spanStart[slot] <= j && j < spanEnd[slot]) ? id : -1;
}

void TTruePeakChannel::Allowance(const TLimiterChannel& ch, int64_t m, int64_t split, double target,
                                 double* low, double* high) const {
  float window[hg::truepeak::kMaxWindow];
  FetchWindow(ch, m, window);
  const int32_t length = set.before + set.after + 1;
  const bool across = m - set.before < split;
  for (int32_t which = 0; which < hg::truepeak::kReadings; ++which) {
    if (!hg::truepeak::Takes(set, which)) {
      continue;
    }
    double elders = 0.0;  // the cells before the split, which keep their values
    double scaled = 0.0;  // the cells from it on, times the factor
    double bound = 0.0;   // sum of |coefficient| x |cell|
    for (int32_t i = 0; i < length; ++i) {
      const double term = hg::truepeak::Coefficient(set, which, i) * static_cast<double>(window[i]);
      if (m - set.before + i < split) {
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
    if (hg::truepeak::WorstOver(set, window, ceiling).which >= 0) {
      over = m;
    }
  }
  if (over < 0) {
    return;
  }
  int64_t newest = over + set.after;
  if (newest > hwStart - 1) {
    newest = hwStart - 1;
  }
  int64_t id = IdOf(newest);
  for (int32_t tries = 0; id >= 0 && tries < kBoundSplits; ++tries, --id) {
    const int64_t split = spanStart[id % records];
    if (split < firstHeld || id <= nextId - records) {
      return;
    }
    // One factor for every finished half-wave from the split on: the readings wholly
    // within them by their bound, those across the split by their actual values.
    double low = 0.0;
    double high = 1.0;
    for (int64_t m = split - set.after; m <= to && low <= high; ++m) {
      Allowance(ch, m, split, target, &low, &high);
    }
    const bool fits = low <= high;
    const double f = high;
    if (fits) {
      for (int64_t k = id; k < nextId; ++k) {
        Pend(k, f);
      }
      ApplyPending(ch);
      return;
    }
  }
}

int64_t TTruePeakChannel::ApplyPending(TLimiterChannel& ch) {
  int64_t lowest = kNoCell;
  for (int32_t t = 0; t < touchedCount; ++t) {
    const int64_t slot = touched[t] % records;
    float f = static_cast<float>(factor[slot]);
    if (static_cast<double>(f) > factor[slot]) {
      f = hg::NextTowardZero(f);
    }
    factor[slot] = 1.0;
    const int64_t first = spanStart[slot];
    if (first < lowest) {
      lowest = first;
    }
    float* cell = Cell(ch, first);
    for (int64_t j = first; j < spanEnd[slot]; ++j) {
      *cell = *cell * f;
      if (++cell == ch.ringEnd) {
        cell = ch.ringBegin;
      }
    }
  }
  touchedCount = 0;
  return lowest;
}
