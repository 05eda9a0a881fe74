// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>

// A one-line progress bar on standard error, drawn only when standard error is a
// terminal, the run is not quiet, and the file is long enough to be worth it (at least
// five seconds of audio). Redrawn at most ten times a second. Main thread only.
class TProgressBar {
 public:
  TProgressBar(bool quiet, int64_t totalFrames, int sampleRate);
  ~TProgressBar();

  // Reports that done of the total frames have been handled.
  void Update(int64_t done);

  // Erases the bar so that later text starts on a clean line.
  void Finish();

 private:
  void Draw(int64_t done);

  bool enabled;
  bool drawn = false;
  int64_t total;
  std::chrono::steady_clock::time_point lastDraw;
};
