// SPDX-License-Identifier: MIT
// An output larger than the 4 GiB a RIFF header can count: written as RF64 and whole.
// Labelled slow (it writes 4.3 GB; run with ctest -L slow).
#include <cmath>

#include "CliTestSupport.h"

namespace {

TEST_F(CliTest, WavOutputOver4GiBBecomesRf64) {
  // Eight channels of double: 64 bytes a frame, so 2^26 + 2^20 frames need 4.36 GB.
  constexpr int kChannels = 8;
  constexpr int64_t kFrames = (int64_t{1} << 26) + (int64_t{1} << 20);
  constexpr int kRate = 192000;
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = kChannels;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;  // silence packs small
  SNDFILE* file = sf_open(Path("in.flac").c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const int64_t tail = kRate;  // the last second holds a tone
  std::vector<float> block(size_t(1) << 16, 0.0f);
  for (int64_t done = 0; done < kFrames;) {
    const int64_t count = std::min<int64_t>(int64_t(block.size()) / kChannels, kFrames - done);
    for (int64_t i = 0; i < count; ++i) {
      const int64_t frame = done + i;
      const float value =
          frame >= kFrames - tail ? float(0.25 * std::sin(0.01 * double(frame))) : 0.0f;
      for (int c = 0; c < kChannels; ++c) block[size_t(i * kChannels + c)] = value;
    }
    ASSERT_EQ(sf_writef_float(file, block.data(), count), count);
    done += count;
  }
  ASSERT_EQ(sf_close(file), 0);

  const TRunResult run =
      RunCli({"limit", Path("in.flac"), Path("out.wav"), "--format", "wav,double", "-q"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  FILE* out = std::fopen(Path("out.wav").c_str(), "rb");
  ASSERT_NE(out, nullptr);
  char magic[4] = {};
  ASSERT_EQ(std::fread(magic, 1, 4, out), 4u);
  std::fclose(out);
  EXPECT_EQ(std::string(magic, 4), "RF64");
  SF_INFO outInfo{};
  SNDFILE* check = sf_open(Path("out.wav").c_str(), SFM_READ, &outInfo);
  ASSERT_NE(check, nullptr);
  EXPECT_EQ(outInfo.frames, kFrames);
  EXPECT_EQ(outInfo.format, SF_FORMAT_RF64 | SF_FORMAT_DOUBLE);
  // The tone at the very end came through unchanged.
  std::vector<double> last(size_t(tail) * kChannels);
  ASSERT_EQ(sf_seek(check, kFrames - tail, SEEK_SET), kFrames - tail);
  ASSERT_EQ(sf_readf_double(check, last.data(), tail), tail);
  sf_close(check);
  SF_INFO inInfo{};
  SNDFILE* input = sf_open(Path("in.flac").c_str(), SFM_READ, &inInfo);
  ASSERT_NE(input, nullptr);
  std::vector<float> stored(last.size());
  ASSERT_EQ(sf_seek(input, kFrames - tail, SEEK_SET), kFrames - tail);
  ASSERT_EQ(sf_readf_float(input, stored.data(), tail), tail);
  sf_close(input);
  for (size_t i = 0; i < last.size(); ++i) {
    ASSERT_EQ(last[i], double(stored[i])) << "sample " << i << " of the last second";
  }
}

}  // namespace
