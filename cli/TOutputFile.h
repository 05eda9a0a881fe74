#pragma once

#include <sndfile.h>

#include <string>

// One output file written in full under a temporary name beside its final path and
// renamed into place only when complete, so a failed or interrupted run leaves no
// partial file. Lifecycle: Create, write through Descriptor, then Commit or Discard
// (the destructor discards). One thread per object; objects on different threads are
// independent. Failures are results with a message.
class TOutputFile {
 public:
  TOutputFile() = default;
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Makes the temporary file in finalPath's folder. False, with a message naming the
  // path, when the folder does not exist or cannot be written.
  bool Create(const std::string& finalPath, std::string& error);

  // The open descriptor of the temporary file, -1 when none is open.
  int Descriptor() const { return descriptor; }

  // The temporary file's path while it is pending, else empty.
  const std::string& TempPath() const { return tempPath; }

  // Opens the pending file for libsndfile to write a sound of info's format into. Its
  // writes and seeks go through this object, which keeps the system's reason for the
  // first one that fails (see SoundFailure). Null when libsndfile refuses the format.
  SNDFILE* OpenSound(SF_INFO& info);

  // True once a write or seek of the sound has failed.
  bool SoundFailed() const { return failure != 0; }

  // "cannot write 'path': reason" for a failed sound write or close: the system's
  // reason for the first failed write or seek, else libsndfile's message for sound
  // (null: for the last failed open).
  std::string SoundFailure(SNDFILE* sound) const;

  // Writes all size bytes at the current position; false with a message on failure.
  bool WriteAll(const void* data, size_t size, std::string& error);

  // Flushes the file to disk, closes it and renames it to the final path.
  bool Commit(std::string& error);

  // Closes and removes the temporary file, if any.
  void Discard();

  // Installs the handlers that remove every pending temporary file when the program is
  // interrupted (SIGINT, SIGTERM, SIGHUP), and ignores SIGXFSZ so that a file size
  // limit is an ordinary write error. Called once at start-up.
  static void InstallCleanupHandlers();

 private:
  struct TSoundIo;
  void Fail(int code);

  std::string finalPath;
  std::string tempPath;
  int descriptor = -1;
  int slot = -1;
  int failure = 0;  // errno of the first failed sound write or seek, 0 for none
};
