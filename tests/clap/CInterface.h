// SPDX-License-Identifier: MIT
// The C interface of the main library (loaded once per program by the shared loader),
// rendering the audio the CLAP plug-in must give: settings changed at given sample
// positions by cutting the blocks there; and the test material.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "CInterfaceRender.h"
#include "TestRng.h"
#include "hg_dynload.h"

namespace claphost {

// Settings in the units users read, as the C interface takes them: the dB values as the
// float nearest to 10^(dB / 20) computed in double, the softness step as it is.
struct TSettings {
  double gainDb = 0.0;
  double ceilingDb = 0.0;
  int32_t step = 0;
};
inline float GainOfDb(double db) { return static_cast<float>(std::pow(10.0, db * 0.05)); }

// A change of settings from a sample position on.
struct TChange {
  int64_t at;
  TSettings settings;
};

using Channels = std::vector<std::vector<float>>;

// The signal through the C interface in blocks of blockSize, each block also cut at
// every change, which applies from its position (hgtest::RenderCInterface).
inline Channels RenderCInterface(int32_t rate, const Channels& input, int32_t blockSize,
                                 const std::vector<TChange>& changes) {
  std::vector<hgtest::TSettingsFrom> linear;
  for (const TChange& c : changes) {
    linear.push_back(
        {c.at, GainOfDb(c.settings.gainDb), GainOfDb(c.settings.ceilingDb), c.settings.step});
  }
  return hgtest::RenderCInterface(rate, input, blockSize, linear);
}

// Deterministic test material, loud from the start: tones up to three times full scale
// under a moving envelope, some noise and runs of exact silence, so that limiting,
// release and every kind of zero crossing occur within a few delay lines' length.
inline Channels TestSignal(int32_t channels, int32_t frames, uint64_t seed = 1u) {
  Channels signal(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
  hgtest::TRng noise(seed);
  for (int32_t c = 0; c < channels; ++c) {
    for (int32_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i);
      const double envelope = 0.3 + 2.7 * (0.5 + 0.5 * std::sin(t * 0.00091 + c));
      const double tone = std::sin(t * (0.031 + 0.007 * c)) + 0.4 * std::sin(t * 0.173);
      const bool silent = (i / 1500) % 7 == 3;
      signal[static_cast<size_t>(c)][static_cast<size_t>(i)] =
          silent ? 0.0f : static_cast<float>(envelope * tone + 0.025 * noise.Signed());
    }
  }
  return signal;
}

}  // namespace claphost
