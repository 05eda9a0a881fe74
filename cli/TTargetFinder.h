// SPDX-License-Identifier: MIT
#pragma once

#include <sndfile.h>

#include <string>
#include <vector>

#include "TFileLimiter.h"

// Chooses the input gain that brings the limited output to a loudness target. Reads the
// whole input once (as floats, converted as the stream converts them, TBlockReader) and
// measures its loudness, whose distance to the target is the first guess; then limits it
// at every gain FindTargetGain tries (through the --dc-block high-pass when asked for,
// and TAlignedLimiter, as the stream does), measuring each output's integrated loudness
// with libebur128 as it comes out. The input is held in memory for the tries when it
// takes at most settings.searchMemoryBytes, else read again from the file for each:
// the same samples either way, so a job's memory stays bounded whatever the length.
// Nothing is written. Main thread, or one worker thread per file; failures are results
// with a message.
class TTargetFinder {
 public:
  // in: the opened input, read from its current position to its end; inBits as for
  // TLimitStream. On success gainDb is the chosen gain, on the search's grid of 0.01 dB,
  // and tries the number of passes the search made. False with a message for a target
  // that cannot be met: an input too short for an integrated loudness or silent, a
  // stream the loudness meter cannot serve, a target beyond what the gain range gives
  // at the ceiling (with the loudest or quietest figure reached), or a read failure.
  // channelMap: the input's, as TLoudnessMeter::SetLayout takes it; layoutWarning gets
  // what SetLayout says.
  static bool Find(SNDFILE* in, const SF_INFO& info, int inBits, const std::string& inputName,
                   const std::vector<int>& channelMap, const TLimitSettings& settings,
                   double& gainDb, int& tries, std::string& layoutWarning, std::string& error);
};
