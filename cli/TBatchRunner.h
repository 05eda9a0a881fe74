// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "TCommandLine.h"

// The many-file form, limit IN... -o OUTDIR: finds the files, maps each to its output
// (OUTDIR, then its path relative to the folder given, or its name for a file given, the
// extension following --format's container), limits them on a pool of worker threads
// and reports. A file that cannot be limited is reported and skipped; the others go on.
// An output never replaces its input; one that exists is refused unless --overwrite.
// Outputs are written as in the one-file form, under temporary names renamed into place
// when complete, so an interruption leaves none partial under its final name.
// Progress (one bar over all frames, a line per finished file) goes to standard error;
// the final table to standard output (to standard error with --json, whose objects, one
// per file in the order of the table, take standard output). Main thread.
class TBatchRunner {
 public:
  // Runs the whole batch: 0 when every file was limited, 1 when any failed or none was
  // found, 3 with --strict when none failed but an output missed the ceiling or the gain.
  static int Run(const TCommandLine& line);
};

// Makes a folder and its missing parents; false with a message naming it.
bool MakeFolders(const std::string& path, std::string& error);
