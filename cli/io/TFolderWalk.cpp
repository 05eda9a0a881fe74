// SPDX-License-Identifier: MIT
#include "TFolderWalk.h"

#include <dirent.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "TAudioFormat.h"

namespace {

// Name endings of the sound files libsndfile reads (any case). In a folder, a file with
// one of them is always tried (so a damaged one is reported as failed); any other file
// is tried when libsndfile recognises it, and listed as skipped when not. Files given
// by name are always tried.
constexpr const char* kAudioEndings[] = {
    "wav",   "wave", "bwf", "w64",  "rf64", "aif", "aiff", "aifc", "caf",  "au",  "snd",
    "flac",  "ogg",  "oga", "opus", "mp3",  "mp2", "paf",  "svx",  "nist", "sph", "voc",
    "ircam", "sf",   "mat", "pvf",  "xi",   "htk", "sds",  "avr",  "sd2",  "wve", "mpc"};

// The name our own temporary files start with (an interrupted run of an older version
// may have left one): never taken as an input.
constexpr char kTemporaryPrefix[] = ".harrowgleam-";

std::string Ending(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) {
    return std::string();
  }
  std::string ending = name.substr(dot + 1);
  for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ending;
}

bool HasAudioEnding(const std::string& name) {
  const std::string ending = Ending(name);
  return std::any_of(std::begin(kAudioEndings), std::end(kAudioEndings),
                     [&](const char* known) { return ending == known; });
}

// True when libsndfile recognises the file as a sound it reads.
bool OpensAsSound(const std::string& path) {
  SF_INFO info{};
  const std::lock_guard<std::mutex> lock(SoundOpenMutex());
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return false;
  }
  sf_close(file);
  return true;
}

}  // namespace

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

void TFolderWalk::Run(const std::string& root,
                      const std::function<void(const std::string& rel)>& found,
                      const std::function<void(const TWalkNote&)>& note) {
  struct stat info;
  if (stat(root.c_str(), &info) == 0) {
    visited_.insert({info.st_dev, info.st_ino});
  }
  Walk(root, "", found, note);
}

void TFolderWalk::Walk(const std::string& folder, const std::string& relative,
                       const std::function<void(const std::string&)>& found,
                       const std::function<void(const TWalkNote&)>& note) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    note({folder, true, "cannot read folder '" + folder + "': " + std::strerror(errno)});
    return;
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  const int readError = errno;
  closedir(dir);
  if (readError != 0) {
    note({folder, true, "cannot read folder '" + folder + "': " + std::strerror(readError)});
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      note({path, false, std::string("cannot be read: ") + std::strerror(errno)});
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      if (!recursive_ || (!skip_.empty() && RealPath(path) == skip_)) {
        continue;
      }
      if (!visited_.insert({info.st_dev, info.st_ino}).second) {
        note({path, false, "a link to a folder searched already (" + RealPath(path) + ")"});
        continue;
      }
      Walk(path, rel, found, note);
    } else if (!S_ISREG(info.st_mode)) {
      note({path, false, "not a regular file"});
    } else if (name.rfind(kTemporaryPrefix, 0) == 0) {
      note({path, false, "a temporary file of harrowgleam"});
    } else if (HasAudioEnding(name) || OpensAsSound(path)) {
      found(rel);
    } else {
      note({path, false, "not a sound file libsndfile reads"});
    }
  }
}
