// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

// What a folder search passed over or could not read.
//   failure : true for a folder that cannot be read (the run fails); false for what is
//             not taken (a file that is no sound, a link to a folder searched already,
//             one of harrowgleam's temporary files, a FIFO or device)
struct TWalkNote {
  std::string path;
  bool failure = false;
  std::string reason;
};

// The search of the folders given to the many-file forms (limit -o, analyze): every file
// the one-file form takes, sorted by name within each folder. A file whose name ends in
// a sound ending is always taken (so a damaged one fails, named); any other, hidden ones
// too, when libsndfile recognises it as a sound.
//   visited : device and inode of every folder searched, so that a link back to one (a
//             loop) or a second way to one is searched once only
//   skip    : a resolved folder never searched (the output folder), empty for none
// Main thread (it opens files through libsndfile under SoundOpenMutex).
class TFolderWalk {
 public:
  TFolderWalk(bool recursive, std::string skip) : recursive_(recursive), skip_(std::move(skip)) {}

  // Searches root: 'found' gets each file's path relative to root, 'note' what was
  // passed over or failed, in the order met.
  void Run(const std::string& root, const std::function<void(const std::string& rel)>& found,
           const std::function<void(const TWalkNote&)>& note);

 private:
  void Walk(const std::string& folder, const std::string& relative,
            const std::function<void(const std::string&)>& found,
            const std::function<void(const TWalkNote&)>& note);

  bool recursive_;
  std::string skip_;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

// The canonical absolute path, empty when it does not resolve.
std::string RealPath(const std::string& path);
