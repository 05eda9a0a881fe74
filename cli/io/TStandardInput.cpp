// SPDX-License-Identifier: MIT
#include "TStandardInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "TCleanup.h"

namespace {

// The copy of standard input: its descriptor, or the errno of the failed copy.
struct TCopy {
  bool made = false;
  int descriptor = -1;
  int error = 0;
  bool empty = true;
};

bool WriteAll(int to, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(to, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

TCopy& Copy() {
  static TCopy copy;
  if (copy.made) {
    return copy;
  }
  copy.made = true;
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                        "/.harrowgleam-stdin-XXXXXX";
  int pending = -1;
  copy.descriptor = TCleanup::CreateTemporary(pattern, O_CLOEXEC, pending);
  if (copy.descriptor < 0) {
    copy.error = errno;
    return copy;
  }
  TCleanup::Remove(pending);  // anonymous from now on
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0 || (got > 0 && !WriteAll(copy.descriptor, buffer, static_cast<size_t>(got)))) {
      copy.error = errno != 0 ? errno : EIO;
      return copy;
    }
    if (got == 0) {
      return copy;
    }
    copy.empty = false;
  }
}

}  // namespace

SNDFILE* TStandardInput::Open(SF_INFO& info, std::string& error) {
  const TCopy& copy = Copy();
  if (copy.error != 0) {
    error = std::string("cannot read standard input: ") + std::strerror(copy.error);
    return nullptr;
  }
  if (copy.empty) {
    error = "cannot read standard input: it is empty";
    return nullptr;
  }
  // A path of its own gives every opening its own position in the copy.
  const std::string path = "/proc/self/fd/" + std::to_string(copy.descriptor);
  SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &info);
  if (sound == nullptr) {
    std::string reason = sf_strerror(nullptr);
    if (!reason.empty() && reason.back() == '.') {
      reason.pop_back();
    }
    error = "cannot read standard input: not an audio file in a known format (" + reason + ")";
  }
  return sound;
}
