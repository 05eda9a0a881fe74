// SPDX-License-Identifier: MIT
#include "TBlockReader.h"

TBlockReader::TBlockReader(SNDFILE* in, int channels, int inBits, int block)
    : in(in),
      channels(channels),
      inBits(inBits),
      block(block),
      floats(inBits > 0 ? 0 : static_cast<size_t>(channels) * static_cast<size_t>(block)),
      ints(inBits > 0 ? static_cast<size_t>(channels) * static_cast<size_t>(block) : 0) {}

int64_t TBlockReader::Read(float* const* to) {
  sf_count_t got = 0;
  if (inBits > 0) {
    got = sf_readf_int(in, ints.data(), block);
    for (sf_count_t i = 0; i < got; ++i) {
      for (int c = 0; c < channels; ++c) {
        to[c][i] = static_cast<float>(ints[i * channels + c] * (1.0 / 2147483648.0));
      }
    }
  } else {
    got = sf_readf_float(in, floats.data(), block);
    for (sf_count_t i = 0; i < got; ++i) {
      for (int c = 0; c < channels; ++c) {
        to[c][i] = floats[i * channels + c];
      }
    }
  }
  if (got <= 0) {
    return sf_error(in) != SF_ERR_NO_ERROR ? -1 : 0;
  }
  return got;
}
