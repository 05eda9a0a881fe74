#include "TOutputFile.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TextFormat.h"

namespace {

// Temporary paths the signal handler removes: a slot is in use while its flag is 1.
constexpr int kSlots = 4;
char pendingPath[kSlots][PATH_MAX + 64];
volatile sig_atomic_t pendingUsed[kSlots];

void RemovePendingAndExit(int signalNumber) {
  for (int i = 0; i < kSlots; ++i) {
    if (pendingUsed[i]) {
      unlink(pendingPath[i]);
    }
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

int ClaimSlot(const std::string& path) {
  if (path.size() >= sizeof pendingPath[0]) {
    return -1;
  }
  for (int i = 0; i < kSlots; ++i) {
    if (!pendingUsed[i]) {
      std::memcpy(pendingPath[i], path.c_str(), path.size() + 1);
      pendingUsed[i] = 1;
      return i;
    }
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot >= 0) {
    pendingUsed[slot] = 0;
  }
}

std::string Reason(int code) { return std::strerror(code); }

}  // namespace

TOutputFile::~TOutputFile() { Discard(); }

bool TOutputFile::Create(const std::string& path, std::string& error) {
  Discard();
  finalPath = path;
  const std::string folder = DirName(path);
  struct stat folderInfo;
  if (stat(folder.c_str(), &folderInfo) != 0) {
    error = "cannot write '" + path + "': folder '" + folder + "': " + Reason(errno);
    return false;
  }
  if (!S_ISDIR(folderInfo.st_mode)) {
    error = "cannot write '" + path + "': '" + folder + "' is not a folder";
    return false;
  }
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    error = "cannot write '" + path + "': it is a folder";
    return false;
  }
  std::string pattern = folder + "/." + BaseName(path) + ".XXXXXX";
  if (pattern.size() >= PATH_MAX) {
    error = "cannot write '" + path + "': the path is too long";
    return false;
  }
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  descriptor = mkstemp(pattern.data());
  const int code = errno;
  if (descriptor >= 0) {
    tempPath = pattern;
    slot = ClaimSlot(tempPath);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (descriptor < 0) {
    error = "cannot write into folder '" + folder + "': " + Reason(code);
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  return true;
}

bool TOutputFile::WriteAll(const void* data, size_t size, std::string& error) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      error = "cannot write '" + finalPath + "': " + Reason(written < 0 ? errno : ENOSPC);
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool TOutputFile::Commit(std::string& error) {
  if (descriptor < 0) {
    error = "cannot write '" + finalPath + "': no file is open";
    return false;
  }
  if (fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS) {
    error = "cannot write '" + finalPath + "': " + Reason(errno);
    Discard();
    return false;
  }
  const int closed = close(descriptor);
  descriptor = -1;
  if (closed != 0) {
    error = "cannot write '" + finalPath + "': " + Reason(errno);
    Discard();
    return false;
  }
  if (rename(tempPath.c_str(), finalPath.c_str()) != 0) {
    error = "cannot write '" + finalPath + "': " + Reason(errno);
    Discard();
    return false;
  }
  FreeSlot(slot);
  slot = -1;
  tempPath.clear();
  return true;
}

void TOutputFile::Discard() {
  if (descriptor >= 0) {
    close(descriptor);
    descriptor = -1;
  }
  if (!tempPath.empty()) {
    unlink(tempPath.c_str());
    tempPath.clear();
  }
  FreeSlot(slot);
  slot = -1;
}

void TOutputFile::InstallCleanupHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemovePendingAndExit;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signalNumber, &action, nullptr);
  }
  signal(SIGXFSZ, SIG_IGN);
}
