// SPDX-License-Identifier: MIT
#include "TLevelMeter.h"

#include <algorithm>
#include <cmath>

#include "SettingScales.h"
#include "TLoudnessMeter.h"

namespace {

// A ratio below this is a reduction of more than 0.01 dB.
const double kReducedRatio = std::pow(10.0, -0.01 / 20.0);
// Input samples whose nominal output is smaller than this carry no usable ratio.
constexpr double kSmallest = 1e-20;

}  // namespace

TLevelMeter::TLevelMeter(int channelCount, float gain, float nominal, int64_t expected,
                         int columnCount)
    : channels_(channelCount),
      inputGain_(gain),
      nominalGain_(nominal),
      expectedFrames_(expected),
      columns_(static_cast<size_t>(std::max(columnCount, 1))) {}

void TLevelMeter::AttachLoudness(TLoudnessMeter* input, TLoudnessMeter* output) {
  inputLoudness_ = input;
  outputLoudness_ = output;
}

void TLevelMeter::Add(const float* const* in, const float* const* out, int count) {
  if (inputLoudness_ != nullptr) {
    inputLoudness_->Add(in, count);
  }
  if (outputLoudness_ != nullptr) {
    outputLoudness_->Add(out, count);
  }
  const int64_t columnCount = static_cast<int64_t>(columns_.size());
  for (int i = 0; i < count; ++i) {
    int64_t index = expectedFrames_ > 0 ? (frames_ * columnCount) / expectedFrames_ : 0;
    TColumn& column = columns_[static_cast<size_t>(std::min(index, columnCount - 1))];
    double frameRatio = 1.0;
    for (int c = 0; c < channels_; ++c) {
      const float x = in[c][i];
      const float y = out[c][i];
      const float gained = x * inputGain_;
      if (!std::isfinite(gained) || !std::isfinite(y)) {
        ++column.nonFinite;
        if (nonFinite_++ == 0) {
          firstNonFinite_ = frames_;
        }
        if (std::isfinite(x) && std::fabs(x) > peakIn_) peakIn_ = std::fabs(x);
        continue;
      }
      if (std::fabs(x) > peakIn_) peakIn_ = std::fabs(x);
      if (std::fabs(y) > peakOut_) peakOut_ = std::fabs(y);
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
      const double nominal = std::fabs(static_cast<double>(x) * nominalGain_);
      if (nominal > kSmallest && std::isfinite(nominal) && std::isfinite(y)) {
        frameRatio = std::min(frameRatio, std::fabs(static_cast<double>(y)) / nominal);
      }
    }
    column.smallestRatio = std::min(column.smallestRatio, frameRatio);
    column.ratioSum += frameRatio;
    ++column.frameCount;
    smallestRatio_ = std::min(smallestRatio_, frameRatio);
    if (frameRatio < kReducedRatio) {
      ++reducedFrames_;
    }
    ++frames_;
  }
}

double TLevelMeter::MaxReductionDb() const {
  if (!(smallestRatio_ > 0.0)) {
    return smallestRatio_ == 0.0 ? INFINITY : 0.0;
  }
  return std::max(0.0, -GainToDb(smallestRatio_));
}

double TLevelMeter::ReducedShare() const {
  return frames_ > 0 ? static_cast<double>(reducedFrames_) / static_cast<double>(frames_) : 0.0;
}
