// SPDX-License-Identifier: MIT
#include "TOutputFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TCleanup.h"
#include "PathNames.h"

namespace {

// The temporary file's name in the target's folder: of fixed length, so that any name
// the folder can hold can be the output's, and hidden.
constexpr char kTempName[] = "/.harrowgleam-XXXXXX";

std::string Reason(int code) { return std::strerror(code); }

}  // namespace

// libsndfile's access to a pending file. The callbacks are members so that they reach
// the descriptor and the failure record; libsndfile passes the object as user data.
struct TOutputFile::TSoundIo {
  static TOutputFile& File(void* user) { return *static_cast<TOutputFile*>(user); }

  static sf_count_t Length(void* user) {
    struct stat info;
    if (fstat(File(user).descriptor_, &info) != 0) {
      File(user).Fail(errno);
      return -1;
    }
    return info.st_size;
  }

  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    const off_t at = lseek(File(user).descriptor_, offset, whence);
    if (at < 0) {
      File(user).Fail(errno);
    }
    return at;
  }

  static sf_count_t Read(void* data, sf_count_t count, void* user) {
    for (;;) {
      const ssize_t got = read(File(user).descriptor_, data, static_cast<size_t>(count));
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
      const ssize_t written =
          write(file.descriptor_, bytes + done, static_cast<size_t>(count - done));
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

TOutputFile::~TOutputFile() { Discard(); }

void TOutputFile::Fail(int code) {
  int none = 0;
  failure_.compare_exchange_strong(none, code);
}

bool TOutputFile::Create(const std::string& path, std::string& error, TReplace replace) {
  Discard();
  existed_ = false;
  shownPath_ = path;
  finalPath_ = path;
  noReplace_ = replace == TReplace::Refused;
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      error = "cannot write '" + path + "': it is a folder";
      return false;
    }
    if (!S_ISREG(existing.st_mode)) {
      return OpenStreamPath(path, error);
    }
    if (noReplace_) {
      existed_ = true;
      error = "output '" + path + "' exists";
      return false;
    }
    // The file the path leads to through any links is the one replaced.
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) {
      finalPath_ = resolved;
    }
    if (!CreateTemporary(finalPath_, existing.st_mode & 07777, error)) {
      return false;
    }
    // Keep the owner and group where allowed; a change of owner clears set-id bits.
    if (fchown(descriptor_, existing.st_uid, existing.st_gid) == 0) {
      fchmod(descriptor_, existing.st_mode & 07777);
    } else {
      fchmod(descriptor_, existing.st_mode & 0777);
    }
    return true;
  }
  if (errno == ENAMETOOLONG || errno == ELOOP) {
    error = "cannot write '" + path + "': " + Reason(errno);
    return false;
  }
  struct stat link;
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    target[length > 0 ? length : 0] = '\0';
    error = "cannot write '" + path + "': it is a symbolic link to '" + target +
            "', which does not exist";
    return false;
  }
  const mode_t mask = umask(0);
  umask(mask);
  return CreateTemporary(path, 0666 & ~mask, error);
}

bool TOutputFile::CreateTemporary(const std::string& target, mode_t mode, std::string& error) {
  const std::string folder = DirName(target);
  struct stat folderInfo;
  if (stat(folder.c_str(), &folderInfo) != 0) {
    error = "cannot write '" + shownPath_ + "': folder '" + folder + "': " + Reason(errno);
    return false;
  }
  if (!S_ISDIR(folderInfo.st_mode)) {
    error = "cannot write '" + shownPath_ + "': '" + folder + "' is not a folder";
    return false;
  }
  std::string pattern = folder + kTempName;
  if (pattern.size() >= PATH_MAX) {
    error = "cannot write '" + shownPath_ + "': the path is too long";
    return false;
  }
  descriptor_ = TCleanup::CreateTemporary(pattern, O_CLOEXEC, pending_);
  if (descriptor_ < 0) {
    error = "cannot write into folder '" + folder + "': " + Reason(errno);
    return false;
  }
  tempPath_ = pattern;
  fchmod(descriptor_, mode);
  return true;
}

bool TOutputFile::OpenStreamPath(const std::string& path, std::string& error) {
  int opened = -1;
  do {
    opened = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    error = "cannot write '" + path + "': " + Reason(errno);
    return false;
  }
  if (!OpenStream(opened, path, error)) {
    close(opened);
    return false;
  }
  ownsDescriptor_ = true;
  return true;
}

bool TOutputFile::OpenStream(int handle, const std::string& name, std::string& error) {
  Discard();
  struct stat info;
  if (fstat(handle, &info) != 0 || S_ISDIR(info.st_mode)) {
    error = "cannot write '" + name + "': it is not an open file";
    return false;
  }
  if (isatty(handle) == 1) {
    error = "cannot write '" + name +
            "': it is a terminal; audio is not written to a "
            "screen (redirect it to a file or a pipe)";
    return false;
  }
  shownPath_ = name;
  finalPath_ = name;
  descriptor_ = handle;
  stream_ = true;
  ownsDescriptor_ = false;
  return true;
}

bool TOutputFile::IsStandardOutput() const {
  struct stat mine;
  struct stat standard;
  return stream_ && fstat(descriptor_, &mine) == 0 && fstat(STDOUT_FILENO, &standard) == 0 &&
         mine.st_dev == standard.st_dev && mine.st_ino == standard.st_ino;
}

SNDFILE* TOutputFile::OpenSound(SF_INFO& info) {
  failure_ = 0;
  if (!stream_) {
    static SF_VIRTUAL_IO io = {TSoundIo::Length, TSoundIo::Seek, TSoundIo::Read, TSoundIo::Write,
                               TSoundIo::Tell};
    return sf_open_virtual(&io, SFM_WRITE, &info, this);
  }
  int ends[2];
  // libsndfile refuses the formats it cannot write into a pipe only after it sent part
  // of their header: a scratch pipe takes that, so that nothing reaches the stream.
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    Fail(errno);
    return nullptr;
  }
  SF_INFO probeInfo = info;
  SNDFILE* probe = sf_open_fd(ends[1], SFM_WRITE, &probeInfo, SF_FALSE);
  if (probe != nullptr) {
    sf_close(probe);
  }
  close(ends[0]);
  close(ends[1]);
  if (probe == nullptr) {
    return nullptr;
  }
  if (pipe2(ends, O_CLOEXEC) != 0) {
    Fail(errno);
    return nullptr;
  }
  pipeWrite_ = ends[1];
  copier_ = std::thread(&TOutputFile::CopyPipe, this, ends[0]);
  SNDFILE* sound = sf_open_fd(pipeWrite_, SFM_WRITE, &info, SF_FALSE);
  if (sound == nullptr) {
    StopCopier();
  }
  return sound;
}

void TOutputFile::CopyPipe(int from) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    std::string ignored;
    if (!WriteAll(buffer, static_cast<size_t>(got), ignored)) {
      break;  // closing the pipe makes libsndfile's next write fail too
    }
  }
  close(from);
}

void TOutputFile::StopCopier() {
  if (pipeWrite_ >= 0) {
    close(pipeWrite_);
    pipeWrite_ = -1;
  }
  if (copier_.joinable()) {
    copier_.join();
  }
}

bool TOutputFile::CloseSound(SNDFILE* sound, std::string& error) {
  const int closed = sf_close(sound);
  StopCopier();
  if (SoundFailed()) {
    error = SoundFailure(nullptr);
    return false;
  }
  if (closed != 0) {
    error = "cannot write '" + shownPath_ + "': " + sf_error_number(closed);
    return false;
  }
  return true;
}

std::string TOutputFile::SoundFailure(SNDFILE* sound) const {
  const int code = failure_;
  return "cannot write '" + shownPath_ + "': " + (code != 0 ? Reason(code) : sf_strerror(sound));
}

bool TOutputFile::WriteAll(const void* data, size_t size, std::string& error) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(descriptor_, bytes, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      const int code = written < 0 ? errno : ENOSPC;
      Fail(code);
      error = "cannot write '" + shownPath_ + "': " + Reason(code);
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

bool TOutputFile::Commit(std::string& error) {
  if (descriptor_ < 0) {
    error = "cannot write '" + shownPath_ + "': no file is open";
    return false;
  }
  if (stream_) {
    StopCopier();
    const int closed = ownsDescriptor_ ? close(descriptor_) : 0;
    descriptor_ = -1;
    if (closed != 0 && errno != EINTR) {
      error = "cannot write '" + shownPath_ + "': " + Reason(errno);
      return false;
    }
    return true;
  }
  if (fsync(descriptor_) != 0 && errno != EINVAL && errno != EROFS) {
    error = "cannot write '" + shownPath_ + "': " + Reason(errno);
    Discard();
    return false;
  }
  const int closed = close(descriptor_);
  descriptor_ = -1;
  if (closed != 0) {
    error = "cannot write '" + shownPath_ + "': " + Reason(errno);
    Discard();
    return false;
  }
  if (!TCleanup::Rename(pending_, finalPath_, noReplace_)) {
    const int code = errno;
    existed_ = noReplace_ && code == EEXIST;
    error = existed_ ? "output '" + shownPath_ + "' exists (written meanwhile by another run)"
                     : "cannot write '" + shownPath_ + "': " + Reason(code);
    Discard();
    return false;
  }
  pending_ = -1;
  tempPath_.clear();
  return true;
}

void TOutputFile::Discard() {
  StopCopier();
  if (descriptor_ >= 0 && ownsDescriptor_) {
    close(descriptor_);
  }
  descriptor_ = -1;
  stream_ = false;
  ownsDescriptor_ = true;
  TCleanup::Remove(pending_);
  pending_ = -1;
  tempPath_.clear();
  failure_ = 0;
}
