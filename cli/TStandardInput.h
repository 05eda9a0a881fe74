#pragma once

#include <sndfile.h>

#include <string>

// Standard input as a sound file: read whole into memory the first time it is opened,
// then opened by libsndfile from that memory through virtual I/O, as often as needed
// and with seeking, so that every format libsndfile reads comes through a pipe and a
// loudness search can read it again. Main thread only.
class TStandardInput {
 public:
  // The sound on standard input; null with a message when it cannot be read or is not
  // a sound libsndfile knows. The caller closes it with sf_close.
  static SNDFILE* Open(SF_INFO& info, std::string& error);
};
