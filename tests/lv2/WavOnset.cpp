// SPDX-License-Identifier: MIT
// Finds where a processed channel stops following its source, for the automation test
// in Ardour:
//   hg_wav_onset OUTPUT CHANNEL SOURCE FROM
// prints the first frame t >= FROM at which channel CHANNEL of OUTPUT departs from the
// first channel of SOURCE by more than 0.1 % (a step of a gain shows there). Exit status
// 0 when it found one, 1 when the channel follows its source to the end, 2 on a bad file
// or argument.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "WavRead.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUTPUT CHANNEL SOURCE FROM\n", argv[0]);
    return 2;
  }
  TWavAudio output;
  TWavAudio source;
  if (!ReadWav(argv[1], output) || !ReadWav(argv[3], source)) {
    return 2;
  }
  const int channel = std::atoi(argv[2]);
  const int64_t from = std::strtoll(argv[4], nullptr, 10);
  if (channel < 0 || channel >= output.channels || from < 0) {
    std::fprintf(stderr, "channel %d of %d, from %lld\n", channel, output.channels,
                 static_cast<long long>(from));
    return 2;
  }
  const int64_t frames = std::min(output.frames, source.frames);
  for (int64_t t = from; t < frames; ++t) {
    const double o = output.samples[static_cast<size_t>(t * output.channels + channel)];
    const double s = source.samples[static_cast<size_t>(t * source.channels)];
    if (std::fabs(o - s) > 1e-3 * std::fabs(s) + 1e-7) {
      std::printf("%lld\n", static_cast<long long>(t));
      return 0;
    }
  }
  std::printf("none\n");
  return 1;
}
