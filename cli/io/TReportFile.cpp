// SPDX-License-Identifier: MIT
#include "TReportFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TReportFile::~TReportFile() {
  if (descriptor >= 0) {
    close(descriptor);
  }
}

bool TReportFile::Open(const std::string& path, std::string& error) {
  if (path.empty()) {
    return true;
  }
  shownPath = path;
  descriptor = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (descriptor < 0) {
    error = "cannot write the report '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

void TReportFile::Append(const std::string& line) {
  if (descriptor < 0) {
    return;
  }
  const std::string text = line + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (failure.empty()) {
        failure = "cannot write the report '" + shownPath +
                  "': " + std::strerror(written < 0 ? errno : ENOSPC);
      }
      return;
    }
    done += static_cast<size_t>(written);
  }
}
