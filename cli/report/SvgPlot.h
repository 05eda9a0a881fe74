// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TLevelMeter;

// The labels and settings a plot shows beside the measured envelopes.
struct TPlotInfo {
  std::string title;  // plain text; escaped when written
  double gainDb = 0.0;
  double ceilingDb = 0.0;
  int softness = 0;
  int sampleRate = 0;
  int64_t frames = 0;
  double maxReductionDb = 0.0;
  // Short-term loudness curves of the input after gain and of the output (LUFS, one value
  // every curveStep frames, see TLoudnessMeter); null or empty when not measured.
  int curveStep = 0;
  const std::vector<float>* shortTermIn = nullptr;
  const std::vector<float>* shortTermOut = nullptr;
};

// A self-contained SVG picture of a limited stream: the input (after gain) and output
// envelopes over time with the ceiling drawn, on an amplitude axis labelled in dBFS, and
// the gain reduction in dB in a panel below, and under it the short-term loudness of the
// input and the output in LUFS, all on a shared time axis in seconds.
std::string RenderSvgPlot(const TLevelMeter& meter, const TPlotInfo& info);
