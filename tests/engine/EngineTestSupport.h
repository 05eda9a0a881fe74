// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "TLimiter.h"
#include "TestRng.h"

namespace hgtest {

using Channels = std::vector<std::vector<float>>;

// Music-like material: two tones, noise and slow swells up to `peak`.
inline std::vector<float> MusicLike(int32_t length, int32_t rate, float peak, uint64_t seed) {
  TRng rng(seed);
  std::vector<float> out(static_cast<size_t>(length));
  double phaseA = 0.0;
  double phaseB = 0.0;
  const double twoPi = 6.283185307179586;
  for (int32_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / rate;
    phaseA += twoPi * 110.0 / rate;
    phaseB += twoPi * 523.0 / rate;
    const double swell = 0.5 + 0.5 * std::sin(twoPi * 0.7 * t);
    // The amplitudes add up to at most 1.05 while Unit() stays within 0 to 1, and the swell factor
    // below runs from 0.25 to 1.25. The result can therefore reach 1.05 * 1.25 / 1.3, about 1.01
    // times `peak`, so a test that needs a strict bound has to clamp.
    const double v =
        0.6 * std::sin(phaseA) + 0.3 * std::sin(phaseB) + 0.15 * (rng.Unit() * 2.0 - 1.0);
    out[static_cast<size_t>(i)] = static_cast<float>(v * (0.25 + swell) * peak / 1.3);
  }
  return out;
}

// Runs whole channels through a started limiter in blocks whose sizes cycle through
// `blocks` (0 allowed), then drains. Returns per channel: the Process outputs followed
// by the drained samples.
inline Channels RunStream(TLimiter& limiter, const Channels& input,
                          const std::vector<int32_t>& blocks, bool inPlace = false) {
  const int32_t channels = static_cast<int32_t>(input.size());
  // The first channel sets the length for all, so `input` needs at least one channel and none
  // shorter than the first.
  const int32_t length = static_cast<int32_t>(input[0].size());
  Channels output(input.size());
  // In-place runs overwrite this copy, leaving the caller's input intact for comparison.
  Channels work = input;
  std::vector<const float*> in(input.size());
  std::vector<float*> out(input.size());
  int32_t pos = 0;
  size_t b = 0;
  // A sample that Process leaves unwritten shows up as -7 when not in place.
  for (auto& o : output) o.assign(input[0].size(), -7.0f);
  while (pos < length) {
    // A 0 entry calls Process without advancing, so `blocks` needs a positive entry for the loop
    // to end. With {7} and 20 samples the sizes are 7, 7, 6.
    int32_t n = blocks[b++ % blocks.size()];
    if (n > length - pos) n = length - pos;
    for (int32_t c = 0; c < channels; ++c) {
      in[static_cast<size_t>(c)] = inPlace ? work[static_cast<size_t>(c)].data() + pos
                                           : input[static_cast<size_t>(c)].data() + pos;
      out[static_cast<size_t>(c)] = inPlace ? work[static_cast<size_t>(c)].data() + pos
                                            : output[static_cast<size_t>(c)].data() + pos;
    }
    limiter.Process(in.data(), out.data(), n);
    pos += n;
  }
  if (inPlace) output = work;
  // The drain gets room for N - 1 samples: 999 at 8000 Hz, none for a one-cell ring.
  const int32_t room = TLimiter::GetSizeDelayLine(limiter.sampleRate) - 1;
  Channels tail(input.size(), std::vector<float>(static_cast<size_t>(room > 0 ? room : 0)));
  std::vector<float*> dest(input.size());
  for (size_t c = 0; c < input.size(); ++c) dest[c] = tail[c].data();
  int32_t count = -1;
  limiter.OnStop(true, dest.data(), 0, &count);
  for (size_t c = 0; c < input.size(); ++c) {
    // A stream shorter than the delay can drain fewer than N - 1 samples, so only `count` are
    // appended.
    output[c].insert(output[c].end(), tail[c].begin(), tail[c].begin() + count);
  }
  return output;
}

}  // namespace hgtest
