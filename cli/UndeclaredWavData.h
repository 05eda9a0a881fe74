#pragma once

#include <cstdint>
#include <string>

// For a RIFF WAVE file whose data chunk declares 0 bytes: the number of bytes that follow
// the chunk's header (the samples of a recording whose header was never completed, which
// libsndfile reads as an empty file); 0 for every other file.
int64_t UndeclaredWavData(const std::string& path);
