// SPDX-License-Identifier: MIT
#include "TLimitCheck.h"

#include <cmath>

TLimitCheck::TLimitCheck(int channelCount, int delay, float inputGain, float ceilingGain)
    : channels(static_cast<size_t>(channelCount)),
      delaySize(delay),
      nominalIsOne(inputGain * ceilingGain == 1.0f),
      ceiling(ceilingGain) {}

void TLimitCheck::Mark(int64_t frame) {
  if (first < 0 || frame < first) {
    first = frame;
  }
  if (frame > last) {
    last = frame;
  }
}

void TLimitCheck::EndHalfWave(TChannel& channel) {
  if (channel.length >= delaySize && channel.unscaled > 0) {
    unscaled += channel.unscaled;
    Mark(channel.firstUnscaled);
    Mark(channel.lastUnscaled);
  }
  channel.length = 0;
  channel.unscaled = 0;
  channel.firstUnscaled = channel.lastUnscaled = -1;
}

void TLimitCheck::Add(const float* const* in, const float* const* out, int count) {
  for (size_t c = 0; c < channels.size(); ++c) {
    TChannel& channel = channels[c];
    const float* x = in[c];
    const float* y = out[c];
    float previous = channel.previous;
    for (int i = 0; i < count; ++i) {
      const int64_t frame = frames + i;
      if (frame == 0 || (previous * x[i] <= 0.0f && previous != 0.0f)) {
        EndHalfWave(channel);
        channel.start = frame;
      }
      previous = x[i];
      ++channel.length;
      if (!nominalIsOne && y[i] == x[i] && x[i] != 0.0f) {
        ++channel.unscaled;
        if (channel.firstUnscaled < 0) {
          channel.firstUnscaled = frame;
        }
        channel.lastUnscaled = frame;
      }
      const float magnitude = std::fabs(y[i]);
      if (magnitude > ceiling && magnitude != INFINITY) {
        ++above;
        largestAbove = std::fmax(largestAbove, magnitude);
        Mark(frame);
      }
    }
    channel.previous = previous;
  }
  frames += count;
}

void TLimitCheck::Finish() {
  for (TChannel& channel : channels) {
    EndHalfWave(channel);
  }
}
