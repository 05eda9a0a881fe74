// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "TLimitReport.h"

// Runs an audio file through one limiter instance of the shared library, by the calls of
// capi/harrowgleam.h (create, set, start, process block by block, stop with drain),
// and writes the aligned result: the leading latency is dropped and the drained tail
// appended, so the output has the input's length. Output files are written under a
// temporary name and renamed into place at the end; on any failure none is left behind
// and the input is never opened for writing.
class TFileLimiter {
 public:
  // False with a one-line message when a file cannot be read or written, the stream is
  // one the limiter cannot serve, or the output would replace the input. With
  // settings.analyzeOnly nothing is written (outputPath is not used): the report has the
  // input's figures (loudnessIn at unity gain, peakIn), and with settings.predict the
  // limiter's at the settings (gainDb, loudnessOut, peakOut, the reduction).
  static bool Run(const std::string& inputPath, const std::string& outputPath,
                  const TLimitSettings& settings, TLimitReport& report, std::string& error);
};
