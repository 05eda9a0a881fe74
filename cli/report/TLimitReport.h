// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "TAudioFormat.h"
#include "TDeliveryPreset.h"
#include "TLoudnessMeter.h"

// The file tool's input gain goes lower than the plug-ins' (kInputGainMinDb), so that a
// loud master can be brought to a broadcast level.
constexpr double kToolGainMinDb = -60.0;

// What one run of the limiter over a file is asked to do. Levels in decibels, as the
// user gives them; TFileLimiter converts them to the linear settings of the C interface.
struct TLimitSettings {
  double gainDb = 0.0;     // input gain, -60 to +24 dB
  double ceilingDb = 0.0;  // output ceiling, -18 to 0 dBFS (dBTP with truePeak)
  bool truePeak = false;   // hold the ceiling between samples too (the engine's mode)
  const TDeliveryPreset* preset = nullptr;  // --preset: its bounds are checked, else null
  int softness = 0;                         // release step, -5 (fastest) to +5 (slowest)
  int blockFrames = 4096;                   // frames per HG_Process call
  std::string formatWords;                  // --format words, empty to keep the input's format
  std::string plotPath;                     // SVG plot to write, empty for none
  double quality = 0.9;                     // lossy encoders' quality, 0 (smallest) to 1 (best)
  bool dcBlock = false;              // high-pass the input at 5 Hz before limiting (TDcBlocker)
  bool quiet = false;                // no progress bar
  double progressSeconds = 10.0;     // without a terminal: a progress line this often, 0: none
  bool loudness = true;              // measure the loudness figures of the input and the output
  bool loudnessThreads = true;       // each of the two loudness meters on a thread of its own
  double targetLufs = std::nan("");  // integrated loudness the gain is chosen for; NaN: use gainDb
  bool dither = false;               // TPDF dither before rounding to integer codes
  int64_t searchMemoryBytes = int64_t{128} << 20;  // the target search's copy of the input
      // at most; a longer input is read again from the file per try
  bool refuseReplace = false;  // an existing output is not replaced (the many-file form)
  bool analyzeOnly = false;    // analyze: measure the input, write nothing
  bool predict = false;        // analyze: also run the limiter and measure what it gives
};

// What a finished run measured, for the summary.
struct TLimitReport {
  int64_t frames = 0;
  int channels = 0;
  int sampleRate = 0;
  int latency = 0;  // samples the alignment removed at the start and drained
  TAudioFormat inputFormat;
  TAudioFormat outputFormat;
  float peakIn = 0.0f;   // largest input sample, before gain, linear
  float peakOut = 0.0f;  // largest output sample, linear, of the file as written
  double maxReductionDb = 0.0;
  double reducedShare = 0.0;    // share of frames reduced by more than 0.01 dB
  int64_t nonFinite = 0;        // NaN or infinite samples, in the input or the output
  int64_t firstNonFinite = -1;  // the frame of the first, -1 for none
  double seconds = 0.0;         // wall-clock time of the whole run

  double gainDb = 0.0;       // the input gain used: the one given, or the one chosen
  TLoudness loudnessIn;      // of the input after the gain
  TLoudness loudnessOut;     // of the output
  std::string loudnessNote;  // why the loudness was not measured, when it was not
  int curveStep = 0;         // frames between the points of the short-term curves
  std::vector<float> shortTermIn, shortTermOut;  // LUFS, see TLoudnessMeter

  // With a loudness target: the limiter's passes over the whole file (the search's tries
  // and the final one) and the search's time.
  int passes = 0;
  double searchSeconds = 0.0;
  std::vector<std::string> dropped;   // metadata of the input the output does not hold
  std::vector<std::string> warnings;  // for standard error, one line each
  bool ceilingMissed = false;         // the output went above the ceiling or lost the input gain
  TDeliveryVerdict delivery;          // with a preset: which of its bounds the output held
  bool outputOnStdout = false;        // an output streams into standard output: text goes elsewhere
  bool outputExisted = false;         // refused because the output exists (refuseReplace)
};
