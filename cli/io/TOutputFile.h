// SPDX-License-Identifier: MIT
#pragma once

#include <sndfile.h>

#include <atomic>
#include <string>
#include <thread>

// One output of a run. A regular file (new, or existing and to be replaced) is written
// in full under a temporary name beside its final path and renamed into place only when
// complete, so a failed or interrupted run leaves no partial file; a replaced file keeps
// its permission bits. An output path that is a symbolic link is followed: its target is
// replaced the same way and the link is kept. An existing output that is not a regular
// file (a FIFO, a device such as /dev/null, standard output) is a stream: it
// is written front to back as the data comes, never renamed over, and what was sent
// cannot be taken back on failure.
// Temporary files are created, renamed and removed through TCleanup, so that the cleanup
// signals remove them in every phase.
// Lifecycle: Create (or OpenStream), write through OpenSound or WriteAll, then Commit or
// Discard (the destructor discards). One thread per object; objects on different threads
// are independent (files limited in parallel). Failures are results with a message.
class TOutputFile {
 public:
  TOutputFile() = default;
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Whether Commit may replace a regular file at the final path.
  enum class TReplace { Allowed, Refused };

  // Prepares the output at path: a temporary file in the folder of the file to replace,
  // or the opened stream. False, with a message naming the path, when the folder does
  // not exist or cannot be written, the path is a folder or a dangling link, the stream
  // cannot be opened, or (replace Refused) a regular file is there already.
  bool Create(const std::string& path, std::string& error, TReplace replace = TReplace::Allowed);

  // True after Create or Commit failed because, with replace Refused, the final path
  // exists. Commit decides it atomically with the rename, so two runs writing the same
  // path never both succeed.
  bool Existed() const { return existed_; }

  // Takes an open descriptor (standard output, say) as a stream; name stands for it in
  // messages. The descriptor is not closed. False with a message when it is a folder.
  bool OpenStream(int handle, const std::string& name, std::string& error);

  // True when the output is written as a stream rather than through a temporary file.
  bool IsStream() const { return stream_; }

  // True when the output is a stream into the file standard output writes to.
  bool IsStandardOutput() const;

  // The temporary file's path while it is pending, else empty (always empty for a stream).
  const std::string& TempPath() const { return tempPath_; }

  // Opens the output for libsndfile to write a sound of info's format into. A file is
  // written through this object's own writes and seeks, which keep the system's reason
  // for the first failure. A stream is fed through a pipe that a copying thread empties
  // into it, so libsndfile writes it front to back as it writes any pipe; the formats
  // that need seeking (WAV, AIFF, CAF, ...) are refused then. Null when libsndfile
  // refuses; SoundFailure has the message. At most one sound per output.
  SNDFILE* OpenSound(SF_INFO& info);

  // Closes the sound OpenSound returned, with everything it still holds written out;
  // false with a message when any write failed, now or before.
  bool CloseSound(SNDFILE* sound, std::string& error);

  // True once a write or seek of the sound has failed.
  bool SoundFailed() const { return failure_ != 0; }

  // "cannot write 'path': reason" for a failed sound open, write or close: the system's
  // reason for the first failed write or seek, else libsndfile's message for sound
  // (null: for the last failed open).
  std::string SoundFailure(SNDFILE* sound) const;

  // Writes all size bytes at the current position; false with a message on failure.
  bool WriteAll(const void* data, size_t size, std::string& error);

  // Flushes the file to disk, closes it and renames it to the final path (a stream is
  // only closed).
  bool Commit(std::string& error);

  // Closes and removes the temporary file, if any; closes a stream.
  void Discard();

 private:
  struct TSoundIo;
  void Fail(int code);
  bool OpenStreamPath(const std::string& path, std::string& error);
  bool CreateTemporary(const std::string& target, mode_t mode, std::string& error);
  void CopyPipe(int from);
  void StopCopier();

  std::string finalPath_;  // the path to rename onto, or the name of a stream
  std::string shownPath_;  // the path as given, for messages
  std::string tempPath_;
  int descriptor_ = -1;  // the temporary file or the stream
  bool stream_ = false;
  bool ownsDescriptor_ = true;
  int pending_ = -1;  // the temporary file's id with TCleanup, -1 for none
  bool noReplace_ = false;
  bool existed_ = false;
  std::atomic<int> failure_{0};  // errno of the first failed sound write or seek, 0 for none
  int pipeWrite_ = -1;           // a stream's sound: the pipe end libsndfile writes into
  std::thread copier_;           // empties the pipe into the stream
};
