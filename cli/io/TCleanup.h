// SPDX-License-Identifier: MIT
#pragma once

#include <string>

// The temporary files of the whole program and the signals that remove them.
//   kCleanupSignals : SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program after every
//                     pending temporary file is removed, then by the same signal
// Start blocks those signals in the calling thread (and so in every thread started
// after it) and hands them to a thread of its own that waits for them. Every temporary
// file is created, renamed into place and removed under one lock that this thread takes
// and keeps before it removes the files: so whatever phase a worker is in (creating its
// file, writing, renaming), a file either is complete under its final name or is gone,
// and none is created after the cleanup. Any thread; failures are results.
class TCleanup {
 public:
  // Once, at the start of main, before any other thread exists. The cleanup signals are
  // taken even when the program started with them ignored (a background job's SIGINT).
  // Also ignores SIGPIPE and SIGXFSZ, so that a closed pipe or a file size limit is an
  // ordinary write error.
  static void Start();

  // The signals above, for a thread that must not take them (a worker started before
  // Start, a child about to run): blocks them in the calling thread.
  static void BlockSignals();

  // Creates a file from a mkostemp pattern (which gets the name) with the extra flags,
  // registered for removal; the descriptor, or -1 with errno set. id is the handle for
  // Rename and Remove.
  static int CreateTemporary(std::string& pattern, int flags, int& id);

  // Renames the registered file to target and forgets it. With noReplace the rename
  // fails (errno EEXIST) when target exists, decided atomically with the rename. False
  // with errno set; the file stays registered then.
  static bool Rename(int id, const std::string& target, bool noReplace);

  // Removes the registered file (unless it was renamed) and forgets it; -1 does nothing.
  static void Remove(int id);
};
