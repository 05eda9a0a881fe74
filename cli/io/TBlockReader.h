// SPDX-License-Identifier: MIT
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <vector>

// Reads a sound block by block into planar floats, the one conversion every pass over a
// file uses (the stream, the loudness search's copy and its tries from the file): floats
// as libsndfile gives them, or, for an integer sample type of inBits > 0, the 32-bit
// codes times 2^-31, exact for up to 24 bits. One thread.
class TBlockReader {
 public:
  TBlockReader(SNDFILE* in, int channels, int inBits, int block);

  // Reads up to 'block' frames into to[c][0, got); the count, 0 at the end, -1 on error.
  int64_t Read(float* const* to);

 private:
  SNDFILE* in_;
  int channels_;
  int inBits_;
  int block_;
  std::vector<float> floats_;
  std::vector<int> ints_;
};
