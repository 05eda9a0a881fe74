// SPDX-License-Identifier: MIT
#pragma once

// The exit status of the harrowgleam program, in one place: main, the many-file form and
// the documentation (--help, the manual page) use these.
//   kExitSuccess : every file was limited (or skipped by --skip-existing)
//   kExitFailure : a file could not be limited (for many files: any could not), or the
//                  program could not go on (out of memory, no thread to be had)
//   kExitUsage   : a bad command line
//   kExitStrict  : --strict, and an output went above the ceiling or missed the gain
//                  (the output is written all the same)
// An interruption by one of the cleanup signals ends the program by that signal.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStrict = 3;
