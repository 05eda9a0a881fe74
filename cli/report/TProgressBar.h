// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The progress of one file on standard error, when the run is not quiet and the file is
// long enough to be worth it (at least five seconds of audio). On a terminal: a one-line
// bar, redrawn at most ten times a second. Elsewhere (a log, a pipe): a line with the
// percentage every 'logSeconds' seconds of wall time, and a last one at the end when any
// was written; none when logSeconds is 0. Main thread only.
class TProgressBar {
 public:
  // name: the file, for the log lines.
  TProgressBar(bool quiet, int64_t totalFrames, int sampleRate, const std::string& name,
               double logSeconds);
  ~TProgressBar();

  // Reports that done of the total frames have been handled.
  void Update(int64_t done);

  // Erases the bar so that later text starts on a clean line (ends the log lines).
  void Finish();

 private:
  enum class TMode { Off, Bar, Lines };

  void Draw(int64_t done);
  int Percent(int64_t done) const;

  TMode mode = TMode::Off;
  bool drawn = false;
  int64_t total;
  std::string name;
  std::chrono::duration<double> logEvery;
  std::chrono::steady_clock::time_point lastDraw;
};
