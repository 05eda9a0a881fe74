// SPDX-License-Identifier: MIT
#pragma once

#include <sndfile.h>

#include <string>

// Standard input as a sound file: copied whole, the first time it is opened, into an
// anonymous temporary file (in TMPDIR, else /tmp; removed from its folder at once, so
// nothing is left behind), which libsndfile then opens like any file, as often as needed
// and with seeking. So every format libsndfile reads comes through a pipe, and a
// loudness search can read it again. Main thread only.
class TStandardInput {
 public:
  // The sound on standard input; null with a message when it cannot be read or is not
  // a sound libsndfile knows. The caller closes it with sf_close.
  static SNDFILE* Open(SF_INFO& info, std::string& error);
};
