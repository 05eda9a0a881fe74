// SPDX-License-Identifier: MIT
// The loudness search reads its tries from a copy in memory when the input fits the
// budget and from the file otherwise: both must give the same chosen gain, the same
// passes and the same output bytes, with the high-pass and without, for floats and for
// integer samples.
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TFileLimiter.h"
#include "TestRng.h"

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(TargetFinder, TriesFromTheFileEqualTriesFromMemory) {
  char folder[] = "/tmp/hg-target-finder-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string base = folder;
  for (const int format : {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_FLAC | SF_FORMAT_PCM_24}) {
    const std::string input = base + "/in" + std::to_string(format);
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(input.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    hgtest::TRng rng(7);
    std::vector<float> samples(size_t(44100) * 3 * 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i] = float(0.05 + 0.15 * std::sin(double(i / 2) * 0.03) + 0.1 * rng.Signed() +
                         (i % 3001 < 40 ? 0.6 : 0.0));
    }
    sf_writef_float(file, samples.data(), 44100 * 3);
    sf_close(file);
    for (const bool dcBlock : {false, true}) {
      SCOPED_TRACE(std::to_string(format) + (dcBlock ? " --dc-block" : ""));
      TLimitSettings settings;
      settings.targetLufs = -8.0;
      settings.dcBlock = dcBlock;
      settings.quiet = true;
      settings.blockFrames = 1000;
      TLimitReport inMemory, fromFile;
      std::string error;
      ASSERT_TRUE(TFileLimiter::Run(input, base + "/a.wav", settings, inMemory, error)) << error;
      settings.searchMemoryBytes = 0;
      ASSERT_TRUE(TFileLimiter::Run(input, base + "/b.wav", settings, fromFile, error)) << error;
      EXPECT_EQ(inMemory.gainDb, fromFile.gainDb);
      EXPECT_EQ(inMemory.passes, fromFile.passes);
      EXPECT_GT(inMemory.passes, 2) << "the search found the gain at once";
      EXPECT_EQ(Bytes(base + "/a.wav"), Bytes(base + "/b.wav"));
    }
    std::remove(input.c_str());
  }
  std::remove((base + "/a.wav").c_str());
  std::remove((base + "/b.wav").c_str());
  rmdir(folder);
}

}  // namespace
