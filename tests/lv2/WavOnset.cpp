// SPDX-License-Identifier: MIT
// Finds where a processed channel stops following its source, for the automation test
// in Ardour:
//   hg_wav_onset OUTPUT CHANNEL SOURCE FROM
// prints the first frame t >= FROM at which channel CHANNEL of OUTPUT departs from the
// first channel of SOURCE by more than 0.1 % (a step of a gain shows there). Exit status
// 0 when it found one, 1 when the channel follows its source to the end, 2 on a bad file
// or argument.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Audio {
  int channels = 0;
  int64_t frames = 0;
  std::vector<float> samples;  // interleaved
};

bool Read(const char* path, Audio& audio) {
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
  return got == info.frames;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUTPUT CHANNEL SOURCE FROM\n", argv[0]);
    return 2;
  }
  Audio output;
  Audio source;
  if (!Read(argv[1], output) || !Read(argv[3], source)) {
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
