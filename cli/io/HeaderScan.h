// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>

// Facts about an input that libsndfile does not report, read from the file's first bytes.

// For a RIFF WAVE file whose data chunk declares 0 bytes: the number of bytes that follow
// the chunk's header (the samples of a recording whose header was never completed, which
// libsndfile reads as an empty file); 0 for every other file.
int64_t UndeclaredWavData(const std::string& path);

// The bitrate mode of an MP3 file from its first frame's tag: SF_BITRATE_MODE_VARIABLE
// for a "Xing" or "VBRI" tag, SF_BITRATE_MODE_CONSTANT for an "Info" tag or none; -1
// when the file is not MP3. (libsndfile's decoder takes an "Info" tag for variable.)
int MpegBitrateMode(const std::string& path);
