// SPDX-License-Identifier: MIT
#include "TLevelMeter.h"

#include <algorithm>
#include <cmath>

#include "TLoudnessMeter.h"

namespace {

// A ratio below this is a reduction of more than 0.01 dB.
const double kReducedRatio = std::pow(10.0, -0.01 / 20.0);
// Input samples whose nominal output is smaller than this carry no usable ratio.
constexpr double kSmallest = 1e-20;

}  // namespace

TLevelMeter::TLevelMeter(int channelCount, float gain, float nominal, int64_t expected,
                         int columnCount)
    : channels(channelCount),
      inputGain(gain),
      nominalGain(nominal),
      expectedFrames(expected),
      columns(static_cast<size_t>(std::max(columnCount, 1))) {}

void TLevelMeter::AttachLoudness(TLoudnessMeter* input, TLoudnessMeter* output) {
  inputLoudness = input;
  outputLoudness = output;
}

void TLevelMeter::Add(const float* const* in, const float* const* out, int count) {
  if (inputLoudness != nullptr) {
    inputLoudness->Add(in, count);
  }
  if (outputLoudness != nullptr) {
    outputLoudness->Add(out, count);
  }
  const int64_t columnCount = static_cast<int64_t>(columns.size());
  for (int i = 0; i < count; ++i) {
    int64_t index = expectedFrames > 0 ? (frames * columnCount) / expectedFrames : 0;
    TColumn& column = columns[static_cast<size_t>(std::min(index, columnCount - 1))];
    double frameRatio = 1.0;
    for (int c = 0; c < channels; ++c) {
      const float x = in[c][i];
      const float y = out[c][i];
      const float gained = x * inputGain;
      if (!std::isfinite(gained) || !std::isfinite(y)) {
        ++column.nonFinite;
        if (nonFinite++ == 0) {
          firstNonFinite = frames;
        }
        if (std::isfinite(x) && std::fabs(x) > peakIn) peakIn = std::fabs(x);
        continue;
      }
      if (std::fabs(x) > peakIn) peakIn = std::fabs(x);
      if (std::fabs(y) > peakOut) peakOut = std::fabs(y);
      if (!column.filled) {
        column.inMin = column.inMax = gained;
        column.outMin = column.outMax = y;
        column.filled = true;
      } else {
        column.inMin = std::min(column.inMin, gained);
        column.inMax = std::max(column.inMax, gained);
        column.outMin = std::min(column.outMin, y);
        column.outMax = std::max(column.outMax, y);
      }
      const double nominal = std::fabs(static_cast<double>(x) * nominalGain);
      if (nominal > kSmallest && std::isfinite(nominal) && std::isfinite(y)) {
        frameRatio = std::min(frameRatio, std::fabs(static_cast<double>(y)) / nominal);
      }
    }
    column.smallestRatio = std::min(column.smallestRatio, frameRatio);
    column.ratioSum += frameRatio;
    ++column.frameCount;
    smallestRatio = std::min(smallestRatio, frameRatio);
    if (frameRatio < kReducedRatio) {
      ++reducedFrames;
    }
    ++frames;
  }
}

double TLevelMeter::MaxReductionDb() const {
  if (!(smallestRatio > 0.0)) {
    return smallestRatio == 0.0 ? INFINITY : 0.0;
  }
  return std::max(0.0, -20.0 * std::log10(smallestRatio));
}

double TLevelMeter::ReducedShare() const {
  return frames > 0 ? static_cast<double>(reducedFrames) / static_cast<double>(frames) : 0.0;
}
