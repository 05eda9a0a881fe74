// SPDX-License-Identifier: MIT
#include "TReportFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TReportFile::~TReportFile() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
}

bool TReportFile::Open(const std::string& path, std::string& error) {
  if (path.empty()) {
    return true;
  }
  shownPath_ = path;
  descriptor_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (descriptor_ < 0) {
    error = "cannot write the report '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

void TReportFile::Append(const std::string& line) {
  if (descriptor_ < 0) {
    return;
  }
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(descriptor_, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (failure_.empty()) {
        failure_ = "cannot write the report '" + shownPath_ +
                   "': " + std::strerror(written < 0 ? errno : ENOSPC);
      }
      return;
    }
    done += static_cast<size_t>(written);
  }
}
