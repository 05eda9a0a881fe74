// The C interface of the main library (loaded once per program by the shared loader),
// rendering the audio the CLAP plug-in must give: settings changed at given sample
// positions by cutting the blocks there; and the test material.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "MusicSource.h"
#include "hg_dynload.h"

namespace claphost {

// Settings in the units users read, as the C interface takes them: the dB values as the
// float nearest to 10^(dB / 20) computed in double, the softness step as it is.
struct Settings {
  double gainDb = 0.0;
  double ceilingDb = 0.0;
  int32_t step = 0;
};
inline float GainOfDb(double db) { return static_cast<float>(std::pow(10.0, db * 0.05)); }

// A change of settings from a sample position on.
struct Change {
  int64_t at;
  Settings settings;
};

using Channels = std::vector<std::vector<float>>;

// The signal through the C interface in blocks of blockSize, each block also cut at
// every change, which applies from its position.
inline Channels RenderCInterface(int32_t rate, const Channels& input, int32_t blockSize,
                                 const std::vector<Change>& changes) {
  const hgtest::Library& api = hgtest::Library::Get();
  const int32_t channels = static_cast<int32_t>(input.size());
  const int64_t frames = static_cast<int64_t>(input[0].size());
  Channels output(input.size(), std::vector<float>(input[0].size(), 0.0f));
  HG_Instance* instance = api.Create();
  api.OnStart(instance, rate, channels);
  size_t next = 0;
  for (int64_t start = 0; start < frames;) {
    while (next < changes.size() && changes[next].at <= start) {
      const Settings& s = changes[next].settings;
      api.SetParameters(instance, GainOfDb(s.gainDb), GainOfDb(s.ceilingDb), s.step);
      ++next;
    }
    int64_t end = start - start % blockSize + blockSize;
    end = end < frames ? end : frames;
    if (next < changes.size() && changes[next].at < end) {
      end = changes[next].at;
    }
    const float* in[8];
    float* out[8];
    for (int32_t c = 0; c < channels; ++c) {
      in[c] = input[static_cast<size_t>(c)].data() + start;
      out[c] = output[static_cast<size_t>(c)].data() + start;
    }
    api.Process(instance, in, out, static_cast<int32_t>(end - start));
    start = end;
  }
  api.Release(instance);
  return output;
}

// Music-like test material (the shared source): sections far above full scale, quiet
// ones and exact silence, so that limiting, release and every kind of crossing occur.
inline Channels TestSignal(int32_t channels, int32_t frames, uint64_t seed = 1u) {
  Channels signal(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  float* pointers[2] = {signal[0].data(), channels > 1 ? signal[1].data() : nullptr};
  hgtest::MusicSource(seed, 44100).Fill(pointers, channels, frames);
  return signal;
}

}  // namespace claphost
