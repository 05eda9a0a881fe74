// SPDX-License-Identifier: MIT
#include "TBlockReader.h"

TBlockReader::TBlockReader(SNDFILE* in, int channels, int inBits, int block)
    : in_(in),
      channels_(channels),
      inBits_(inBits),
      block_(block),
      floats_(inBits > 0 ? 0 : static_cast<size_t>(channels) * static_cast<size_t>(block)),
      ints_(inBits > 0 ? static_cast<size_t>(channels) * static_cast<size_t>(block) : 0) {}

int64_t TBlockReader::Read(float* const* to) {
  sf_count_t got = 0;
  if (inBits_ > 0) {
    got = sf_readf_int(in_, ints_.data(), block_);
    for (sf_count_t i = 0; i < got; ++i) {
      for (int c = 0; c < channels_; ++c) {
        to[c][i] = static_cast<float>(ints_[i * channels_ + c] * (1.0 / 2147483648.0));
      }
    }
  } else {
    got = sf_readf_float(in_, floats_.data(), block_);
    for (sf_count_t i = 0; i < got; ++i) {
      for (int c = 0; c < channels_; ++c) {
        to[c][i] = floats_[i * channels_ + c];
      }
    }
  }
  if (got <= 0) {
    return sf_error(in_) != SF_ERR_NO_ERROR ? -1 : 0;
  }
  return got;
}
