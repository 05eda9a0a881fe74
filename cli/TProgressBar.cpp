// SPDX-License-Identifier: MIT
#include "TProgressBar.h"

#include <cstdio>
#include <unistd.h>

// Draws a bar on standard error, redraws it from Update and erases it in Finish, which the
// destructor also calls. The conditions are checked once here; when one fails, Update does
// nothing. At 48000 Hz the shortest run with a bar has 240000 frames.
TProgressBar::TProgressBar(bool quiet, int64_t totalFrames, int sampleRate)
    : enabled(!quiet && isatty(STDERR_FILENO) == 1 && sampleRate > 0 &&
              totalFrames >= 5 * static_cast<int64_t>(sampleRate)),
      total(totalFrames) {
  if (enabled) {
    Draw(0);
  }
}

TProgressBar::~TProgressBar() { Finish(); }

void TProgressBar::Update(int64_t done) {
  if (!enabled) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // The last update is drawn whatever the time since the one before, so the bar reaches 100%.
  if (now - lastDraw >= std::chrono::milliseconds(100) || done >= total) {
    Draw(done);
  }
}

void TProgressBar::Draw(int64_t done) {
  constexpr int kWidth = 40;
  const double share = total > 0 ? static_cast<double>(done < total ? done : total) /
                                       static_cast<double>(total)
                                 : 1.0;
  const int filled = static_cast<int>(share * kWidth);
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) {
    bar[i] = i < filled ? '#' : '.';
  }
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\rlimiting [%s] %3d%%", bar, static_cast<int>(share * 100.0));
  std::fflush(stderr);
  drawn = true;
  lastDraw = std::chrono::steady_clock::now();
}

void TProgressBar::Finish() {
  if (drawn) {
    // Returns to the first column and clears to the end of the line.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn = false;
  }
}
