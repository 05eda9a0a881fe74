// SPDX-License-Identifier: MIT
// Compares two audio files sample for sample, one moved against the other, for the host
// tests (lv2apply, Ardour):
//   hg_wav_compare EARLY LATE SHIFT [CEILING_DB [MIN_FRAMES [FLOOR_DB]]]
// passes when every channel of EARLY at frame t equals LATE at frame t + SHIFT, bit for
// bit, over the frames both hold; when CEILING_DB is given, when no sample of EARLY
// exceeds that level; when MIN_FRAMES is given, when at least that many frames were
// compared; when FLOOR_DB is given, when EARLY's peak reaches at least that level (a
// silent file fails). Exit status 0 on a match, 1 on a difference, 2 on a bad file or argument.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "WavRead.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) {
    std::fprintf(stderr, "usage: %s EARLY LATE SHIFT [CEILING_DB [MIN_FRAMES [FLOOR_DB]]]\n",
                 argv[0]);
    return 2;
  }
  TWavAudio early;
  TWavAudio late;
  if (!ReadWav(argv[1], early) || !ReadWav(argv[2], late)) {
    return 2;
  }
  const int64_t shift = std::strtoll(argv[3], nullptr, 10);
  if (early.channels != late.channels || shift < 0) {
    std::fprintf(stderr, "channels %d and %d, shift %lld\n", early.channels, late.channels,
                 static_cast<long long>(shift));
    return 2;
  }
  const int64_t frames = std::min(early.frames, late.frames - shift);
  const int c = early.channels;
  int64_t differences = 0;
  for (int64_t t = 0; t < frames; ++t) {
    for (int k = 0; k < c; ++k) {
      const float a = early.samples[static_cast<size_t>(t * c + k)];
      const float b = late.samples[static_cast<size_t>((t + shift) * c + k)];
      if (std::bit_cast<uint32_t>(a) != std::bit_cast<uint32_t>(b)) {
        if (differences < 8) {
          std::fprintf(stderr, "frame %lld channel %d: %.9g against %.9g\n",
                       static_cast<long long>(t), k, a, b);
        }
        ++differences;
      }
    }
  }
  float peak = 0.0f;
  for (const float x : early.samples) {
    peak = std::max(peak, std::fabs(x));
  }
  std::printf(
      "%lld frames compared (%lld and %lld in the files, shift %lld), %lld differ; "
      "peak %.9g (%.4f dBFS)\n",
      static_cast<long long>(frames), static_cast<long long>(early.frames),
      static_cast<long long>(late.frames), static_cast<long long>(shift),
      static_cast<long long>(differences), peak, 20.0 * std::log10(peak));
  int status = differences == 0 ? 0 : 1;
  if (argc >= 5) {
    const double ceiling = std::pow(10.0, std::strtod(argv[4], nullptr) * 0.05);
    if (!(peak <= static_cast<float>(ceiling))) {
      std::fprintf(stderr, "peak above the ceiling %.9g\n", ceiling);
      status = 1;
    }
  }
  if (argc >= 6 && frames < std::strtoll(argv[5], nullptr, 10)) {
    std::fprintf(stderr, "only %lld frames compared\n", static_cast<long long>(frames));
    status = 1;
  }
  if (argc >= 7) {
    const double floor = std::pow(10.0, std::strtod(argv[6], nullptr) * 0.05);
    if (!(peak >= static_cast<float>(floor))) {
      std::fprintf(stderr, "peak below %.9g: the file is silent or nearly so\n", floor);
      status = 1;
    }
  }
  return status;
}
