// SPDX-License-Identifier: MIT
#include "TProgressBar.h"

#include <cstdio>
#include <utility>
#include <unistd.h>

TProgressBar::TProgressBar(bool quiet, int64_t totalUnits, int64_t smallest, std::string what,
                           double logSeconds)
    : total_(totalUnits),
      name_(std::move(what)),
      logEvery_(logSeconds),
      lastDraw_(std::chrono::steady_clock::now()) {
  if (quiet || totalUnits < smallest) {
    return;
  }
  if (isatty(STDERR_FILENO) == 1) {
    mode_ = TMode::Bar;
    lastDraw_ = {};
  } else if (logSeconds > 0.0) {
    mode_ = TMode::Lines;
  }
}

TProgressBar::~TProgressBar() { Finish(); }

int TProgressBar::Percent(int64_t done) const {
  const double share =
      total_ > 0 ? static_cast<double>(done < total_ ? done : total_) / static_cast<double>(total_)
                 : 1.0;
  return static_cast<int>(share * 100.0);
}

void TProgressBar::Update(int64_t done, const std::string& suffix) {
  const auto now = std::chrono::steady_clock::now();
  if (mode_ == TMode::Bar &&
      (!drawn_ || now - lastDraw_ >= std::chrono::milliseconds(100) || done >= total_)) {
    Draw(done, suffix);
  } else if (mode_ == TMode::Lines && now - lastDraw_ >= logEvery_) {
    std::fprintf(stderr, "harrowgleam: %s: %d %%\n", name_.c_str(), Percent(done));
    std::fflush(stderr);
    logged_ = true;
    lastDraw_ = now;
  }
}

void TProgressBar::Status(const std::string& text) {
  if (mode_ != TMode::Bar) {
    return;
  }
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
  drawn_ = true;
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
  drawn_ = true;
  lastDraw_ = std::chrono::steady_clock::now();
}

void TProgressBar::Erase() {
  if (drawn_) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
  }
}

void TProgressBar::Finish() {
  Erase();
  if (logged_) {
    std::fprintf(stderr, "harrowgleam: %s: 100 %%\n", name_.c_str());
    std::fflush(stderr);
    logged_ = false;
  }
}
