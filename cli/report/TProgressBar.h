// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The one progress display of the tool, on standard error: the bar of one file, the
// overall bar of the many-file form and the loudness search's line all go through it.
// Shown only when the run is not quiet and the work is long enough to be worth it
// (at least 'smallest' of the total units; 0 for always). On a terminal: one line,
// redrawn at most ten times a second, erased at the end. Elsewhere (a log, a pipe): a
// line with the percentage every 'logSeconds' seconds of wall time and a last one at
// the end when any was written; none when logSeconds is 0. Main thread only.
class TProgressBar {
 public:
  // total, smallest: in any unit (frames, files); name: what the log lines are about.
  TProgressBar(bool quiet, int64_t total, int64_t smallest, std::string name, double logSeconds);
  ~TProgressBar();

  // Reports that done of the total units are handled; suffix follows the bar.
  void Update(int64_t done, const std::string& suffix = std::string());

  // On a terminal, shows text in the bar's place (a step that has no share of the
  // total, such as a try of the loudness search); nothing elsewhere.
  void Status(const std::string& text);

  // Erases the line, so that other text can be printed; the next Update draws again.
  void Erase();

  // Erases the bar (ends the log lines with 100 %).
  void Finish();

 private:
  enum class TMode { Off, Bar, Lines };

  void Draw(int64_t done, const std::string& suffix);
  int Percent(int64_t done) const;

  TMode mode_ = TMode::Off;
  bool drawn_ = false;   // the terminal's line holds the bar or a status
  bool logged_ = false;  // a log line was written
  int64_t total_;
  std::string name_;
  std::chrono::duration<double> logEvery_;
  std::chrono::steady_clock::time_point lastDraw_;
};
