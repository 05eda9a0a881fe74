#include "TOutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TextFormat.h"

namespace {

// Temporary paths the signal handler removes: a slot is free while its flag is 0, being
// filled while it is 2 and in use while it is 1. Files limited in parallel each hold two
// (audio and plot); claiming is a compare-and-swap, so threads may claim at once, and the
// handler reads only slots whose path is complete.
constexpr int kSlots = 160;
char pendingPath[kSlots][PATH_MAX + 64];
std::atomic<int> pendingUsed[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the flags");

void RemovePendingAndExit(int signalNumber) {
  for (int i = 0; i < kSlots; ++i) {
    if (pendingUsed[i].load() == 1) {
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
    int expected = 0;
    if (pendingUsed[i].compare_exchange_strong(expected, 2)) {
      std::memcpy(pendingPath[i], path.c_str(), path.size() + 1);
      pendingUsed[i].store(1);
      return i;
    }
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot >= 0) {
    pendingUsed[slot].store(0);
  }
}

std::string Reason(int code) { return std::strerror(code); }

}  // namespace

// libsndfile's access to the pending file. The callbacks are members so that they reach
// the descriptor and the failure record; libsndfile passes the object as user data.
struct TOutputFile::TSoundIo {
  static TOutputFile& File(void* user) { return *static_cast<TOutputFile*>(user); }

  static sf_count_t Length(void* user) {
    struct stat info;
    if (fstat(File(user).descriptor, &info) != 0) {
      File(user).Fail(errno);
      return -1;
    }
    return info.st_size;
  }

  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    const off_t at = lseek(File(user).descriptor, offset, whence);
    if (at < 0) {
      File(user).Fail(errno);
    }
    return at;
  }

  static sf_count_t Read(void* data, sf_count_t count, void* user) {
    for (;;) {
      const ssize_t got = read(File(user).descriptor, data, static_cast<size_t>(count));
      if (got >= 0 || errno != EINTR) {
        return got < 0 ? 0 : got;
      }
    }
  }

  static sf_count_t Write(const void* data, sf_count_t count, void* user) {
    TOutputFile& file = File(user);
    const char* bytes = static_cast<const char*>(data);
    sf_count_t done = 0;
    while (done < count) {
      const ssize_t written = write(file.descriptor, bytes + done, static_cast<size_t>(count - done));
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written <= 0) {
        file.Fail(written < 0 ? errno : ENOSPC);
        break;
      }
      done += written;
    }
    return done;
  }

  static sf_count_t Tell(void* user) { return Seek(0, SEEK_CUR, user); }
};

void TOutputFile::Fail(int code) {
  if (failure == 0) {
    failure = code;
  }
}

SNDFILE* TOutputFile::OpenSound(SF_INFO& info) {
  static SF_VIRTUAL_IO io = {TSoundIo::Length, TSoundIo::Seek, TSoundIo::Read,
                             TSoundIo::Write, TSoundIo::Tell};
  return sf_open_virtual(&io, SFM_WRITE, &info, this);
}

std::string TOutputFile::SoundFailure(SNDFILE* sound) const {
  return "cannot write '" + finalPath + "': " + (failure != 0 ? Reason(failure) : sf_strerror(sound));
}

TOutputFile::~TOutputFile() { Discard(); }

bool TOutputFile::Create(const std::string& path, std::string& error) {
  Discard();
  finalPath = path;
  failure = 0;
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
