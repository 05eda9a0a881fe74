// SPDX-License-Identifier: MIT
#pragma once
// A whole sound file read into memory as interleaved floats, for the host tests' small
// command-line tools (hg_wav_compare, hg_wav_onset). Reports what went wrong on stderr.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <vector>

struct TWavAudio {
  int channels = 0;
  int64_t frames = 0;
  std::vector<float> samples;  // interleaved
};

// True when every frame of path was read into audio.
inline bool ReadWav(const char* path, TWavAudio& audio) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "cannot read %s: %s\n", path, sf_strerror(nullptr));
    return false;
  }
  audio.channels = info.channels;
  audio.frames = info.frames;
  audio.samples.resize(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_float(file, audio.samples.data(), info.frames);
  sf_close(file);
  if (got != info.frames) {
    std::fprintf(stderr, "%s: read %lld of %lld frames\n", path, static_cast<long long>(got),
                 static_cast<long long>(info.frames));
    return false;
  }
  return true;
}
