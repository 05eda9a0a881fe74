// SPDX-License-Identifier: MIT
#include "TProgressBar.h"

#include <cstdio>
#include <unistd.h>

TProgressBar::TProgressBar(bool quiet, int64_t totalFrames, int sampleRate,
                           const std::string& fileName, double logSeconds)
    : total(totalFrames), name(fileName), logEvery(logSeconds),
      lastDraw(std::chrono::steady_clock::now()) {
  const bool worth = !quiet && sampleRate > 0 && totalFrames >= 5 * static_cast<int64_t>(sampleRate);
  if (!worth) {
    return;
  }
  if (isatty(STDERR_FILENO) == 1) {
    mode = TMode::Bar;
    Draw(0);
  } else if (logSeconds > 0.0) {
    mode = TMode::Lines;
  }
}

TProgressBar::~TProgressBar() { Finish(); }

int TProgressBar::Percent(int64_t done) const {
  const double share = total > 0 ? static_cast<double>(done < total ? done : total) /
                                       static_cast<double>(total)
                                 : 1.0;
  return static_cast<int>(share * 100.0);
}

void TProgressBar::Update(int64_t done) {
  const auto now = std::chrono::steady_clock::now();
  if (mode == TMode::Bar &&
      (now - lastDraw >= std::chrono::milliseconds(100) || done >= total)) {
    Draw(done);
  } else if (mode == TMode::Lines && now - lastDraw >= logEvery) {
    std::fprintf(stderr, "harrowgleam: %s: %d %%\n", name.c_str(), Percent(done));
    std::fflush(stderr);
    drawn = true;
    lastDraw = now;
  }
}

void TProgressBar::Draw(int64_t done) {
  constexpr int kWidth = 40;
  const int percent = Percent(done);
  const int filled = percent * kWidth / 100;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) {
    bar[i] = i < filled ? '#' : '.';
  }
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\rlimiting [%s] %3d%%", bar, percent);
  std::fflush(stderr);
  drawn = true;
  lastDraw = std::chrono::steady_clock::now();
}

void TProgressBar::Finish() {
  if (!drawn) {
    return;
  }
  if (mode == TMode::Bar) {
    std::fprintf(stderr, "\r\033[K");
  } else {
    std::fprintf(stderr, "harrowgleam: %s: 100 %%\n", name.c_str());
  }
  std::fflush(stderr);
  drawn = false;
}
