// SPDX-License-Identifier: MIT
#pragma once

#include "TCommandLine.h"

// harrowgleam analyze IN...: the figures of each file (sample peak, true peak, integrated
// loudness, loudness range) and, when a limiter setting is given, what the limiter does
// at it (the gain reduction and the output's figures), without writing any sound. Files
// are measured one after another in the order given (folders searched as the many-file
// form searches them); the figures go to standard output as text, or one JSON object per
// file with --json, and to the --report file as each finishes. Main thread.
class TAnalyzer {
 public:
  // 0 when every file was measured, 1 when any could not be (or none was found).
  static int Run(const TCommandLine& line);
};
