// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The file --report names: each file's JSON object is appended to it as one line the
// moment the file is finished, so that a long batch leaves a record of what was done
// even when it is interrupted. Opened for appending (made if missing); each line goes
// in one write. One thread at a time (the batch calls it under its lock); failures are kept, and the first is reported at the end.
class TReportFile {
 public:
  TReportFile() = default;
  ~TReportFile();
  TReportFile(const TReportFile&) = delete;
  TReportFile& operator=(const TReportFile&) = delete;

  // Opens path for appending; an empty path asks for no report. False with a message.
  bool Open(const std::string& path, std::string& error);

  // Appends the line (a newline is added); does nothing without a report.
  void Append(const std::string& line);

  // The first failed write's message, empty for none.
  const std::string& Failure() const { return failure_; }

 private:
  int descriptor_ = -1;
  std::string shownPath_;
  std::string failure_;
};
