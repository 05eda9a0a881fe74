// SPDX-License-Identifier: MIT
// The one C-interface renderer of the tests: a signal through a bare engine of the
// loaded library (hgtest::TLibrary), the settings the plug-in tests compare against.
#pragma once

#include <cstdint>
#include <vector>

#include "hg_dynload.h"

namespace hgtest {

// Settings as HG_SetParameters takes them, in force from sample position `at` on.
struct TSettingsFrom {
  int64_t at;
  float inputGain;
  float outCeiling;
  int32_t softnessStep;
};

// The signal (one vector per channel, at most eight) through the C interface at `rate`,
// in blocks of blockSize counted from the start, each block also cut at every change of
// settings, which applies from its position. Returns as many samples as went in.
using Signal = std::vector<std::vector<float>>;
inline Signal RenderCInterface(int32_t rate, const Signal& input, int32_t blockSize,
                               const std::vector<TSettingsFrom>& changes) {
  const TLibrary& api = TLibrary::Get();
  const int32_t channels = static_cast<int32_t>(input.size());
  const int64_t frames = static_cast<int64_t>(input[0].size());
  Signal output(input.size(), std::vector<float>(input[0].size(), 0.0f));
  HG_Instance* instance = api.Create();
  api.OnStart(instance, rate, channels);
  size_t next = 0;
  for (int64_t start = 0; start < frames;) {
    while (next < changes.size() && changes[next].at <= start) {
      const TSettingsFrom& s = changes[next];
      api.SetParameters(instance, s.inputGain, s.outCeiling, s.softnessStep);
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

}  // namespace hgtest
