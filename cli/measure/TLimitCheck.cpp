// SPDX-License-Identifier: MIT
#include "TLimitCheck.h"

#include <cmath>

TLimitCheck::TLimitCheck(int channelCount, int delay, float inputGain, float ceilingGain)
    : channels_(static_cast<size_t>(channelCount)),
      delaySize_(delay),
      nominalIsOne_(inputGain * ceilingGain == 1.0f),
      ceiling_(ceilingGain) {}

void TLimitCheck::Mark(int64_t frame) {
  if (first_ < 0 || frame < first_) {
    first_ = frame;
  }
  if (frame > last_) {
    last_ = frame;
  }
}

void TLimitCheck::EndHalfWave(TChannel& channel) {
  if (channel.length >= delaySize_ && channel.unscaled > 0) {
    unscaled_ += channel.unscaled;
    Mark(channel.firstUnscaled);
    Mark(channel.lastUnscaled);
  }
  channel.length = 0;
  channel.unscaled = 0;
  channel.firstUnscaled = channel.lastUnscaled = -1;
}

void TLimitCheck::Add(const float* const* in, const float* const* out, int count) {
  for (size_t c = 0; c < channels_.size(); ++c) {
    TChannel& channel = channels_[c];
    const float* x = in[c];
    const float* y = out[c];
    float previous = channel.previous;
    for (int i = 0; i < count; ++i) {
      const int64_t frame = frames_ + i;
      if (frame == 0 || (previous * x[i] <= 0.0f && previous != 0.0f)) {
        EndHalfWave(channel);
        channel.start = frame;
      }
      previous = x[i];
      ++channel.length;
      if (!nominalIsOne_ && y[i] == x[i] && x[i] != 0.0f) {
        ++channel.unscaled;
        if (channel.firstUnscaled < 0) {
          channel.firstUnscaled = frame;
        }
        channel.lastUnscaled = frame;
      }
      const float magnitude = std::fabs(y[i]);
      if (magnitude > ceiling_ && magnitude != INFINITY) {
        ++above_;
        largestAbove_ = std::fmax(largestAbove_, magnitude);
        Mark(frame);
      }
    }
    channel.previous = previous;
  }
  frames_ += count;
}

void TLimitCheck::Finish() {
  for (TChannel& channel : channels_) {
    EndHalfWave(channel);
  }
}
