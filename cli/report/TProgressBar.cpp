// SPDX-License-Identifier: MIT
#include "TProgressBar.h"

#include <cstdio>
#include <utility>
#include <unistd.h>

TProgressBar::TProgressBar(bool quiet, int64_t totalUnits, int64_t smallest, std::string what,
                           double logSeconds)
    : total(totalUnits),
      name(std::move(what)),
      logEvery(logSeconds),
      lastDraw(std::chrono::steady_clock::now()) {
  if (quiet || totalUnits < smallest) {
    return;
  }
  if (isatty(STDERR_FILENO) == 1) {
    mode = TMode::Bar;
    lastDraw = {};
  } else if (logSeconds > 0.0) {
    mode = TMode::Lines;
  }
}

TProgressBar::~TProgressBar() { Finish(); }

int TProgressBar::Percent(int64_t done) const {
  const double share =
      total > 0 ? static_cast<double>(done < total ? done : total) / static_cast<double>(total)
                : 1.0;
  return static_cast<int>(share * 100.0);
}

void TProgressBar::Update(int64_t done, const std::string& suffix) {
  const auto now = std::chrono::steady_clock::now();
  if (mode == TMode::Bar &&
      (!drawn || now - lastDraw >= std::chrono::milliseconds(100) || done >= total)) {
    Draw(done, suffix);
  } else if (mode == TMode::Lines && now - lastDraw >= logEvery) {
    std::fprintf(stderr, "harrowgleam: %s: %d %%\n", name.c_str(), Percent(done));
    std::fflush(stderr);
    logged = true;
    lastDraw = now;
  }
}

void TProgressBar::Status(const std::string& text) {
  if (mode != TMode::Bar) {
    return;
  }
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
  drawn = true;
}

void TProgressBar::Draw(int64_t done, const std::string& suffix) {
  constexpr int kWidth = 40;
  const int percent = Percent(done);
  const int filled = percent * kWidth / 100;
  char bar[kWidth + 1];
  for (int i = 0; i < kWidth; ++i) {
    bar[i] = i < filled ? '#' : '.';
  }
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\rlimiting [%s] %3d%%%s", bar, percent, suffix.c_str());
  std::fflush(stderr);
  drawn = true;
  lastDraw = std::chrono::steady_clock::now();
}

void TProgressBar::Erase() {
  if (drawn) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn = false;
  }
}

void TProgressBar::Finish() {
  Erase();
  if (logged) {
    std::fprintf(stderr, "harrowgleam: %s: 100 %%\n", name.c_str());
    std::fflush(stderr);
    logged = false;
  }
}
