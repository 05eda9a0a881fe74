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
  for (int i = 0; i < count; ++i, ++frames) {
    for (size_t c = 0; c < channels.size(); ++c) {
      TChannel& channel = channels[c];
      const float x = in[c][i];
      const float y = out[c][i];
      const float product = channel.previous * x;
      if (frames == 0 || (product <= 0.0f && channel.previous != 0.0f)) {
        EndHalfWave(channel);
        channel.start = frames;
      }
      channel.previous = x;
      ++channel.length;
      if (!nominalIsOne && x != 0.0f && y == x) {
        ++channel.unscaled;
        if (channel.firstUnscaled < 0) {
          channel.firstUnscaled = frames;
        }
        channel.lastUnscaled = frames;
      }
      if (std::isfinite(y) && std::fabs(y) > ceiling) {
        ++above;
        largestAbove = std::fmax(largestAbove, std::fabs(y));
        Mark(frames);
      }
    }
  }
}

void TLimitCheck::Finish() {
  for (TChannel& channel : channels) {
    EndHalfWave(channel);
  }
}
