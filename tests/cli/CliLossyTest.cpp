// SPDX-License-Identifier: MIT
// Lossy outputs: encoded at a high quality by default (--quality), MP3 in the input's
// bitrate mode, with one warning when a lossy file is re-encoded, and the summary's output
// peak measured on the file as written.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CliTestSupport.h"

namespace {

constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
constexpr int kVorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
constexpr int kOpus = SF_FORMAT_OGG | SF_FORMAT_OPUS;

// Writes a lossy fixture at an encoder level (0 best) and bitrate mode (-1: the default).
void WriteEncoded(const std::string& path, const TAudio& audio, double level, int mode) {
  WriteAudio(path, audio, [&](SNDFILE* file) {
    ASSERT_EQ(sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level), SF_TRUE);
    if (mode >= 0) {
      ASSERT_EQ(sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode), SF_TRUE);
      ASSERT_EQ(sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level), SF_TRUE);
    }
  });
}

// Mean bitrate in kbit/s of a file of the given duration.
double Kbps(const std::string& path, double seconds) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  return double(info.st_size) * 8.0 / seconds / 1000.0;
}

double SummaryDb(const std::string& summary, const std::string& label) {
  const size_t at = summary.find("  " + label + " ");
  return at == std::string::npos ? NAN
                                 : std::strtod(summary.c_str() + at + label.size() + 2, nullptr);
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(CliTest, LossyOutputsKeepTheirQuality) {
  constexpr double kSeconds = 4.0;
  struct TCase {
    const char* name;
    int format;
    double level;            // the fixture's encoder level, 0 best
    int mode;                // the fixture's bitrate mode, -1 for the default
    const char* quality;     // --quality, empty for the default
    double lowest, highest;  // the output's bitrate against the input's
  };
  const TCase cases[] = {
      {"cbr320.mp3", kMp3, 0.0, SF_BITRATE_MODE_CONSTANT, "", 0.97, 1.03},
      {"vorbis.ogg", kVorbis, 0.2, -1, "", 0.9, 10.0},
      {"opus.ogg", kOpus, 0.2, -1, "", 0.9, 10.0},
      {"small.mp3", kMp3, 0.0, SF_BITRATE_MODE_CONSTANT, "0.1", 0.0, 0.5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TAudio input{48000, 2, c.format, TestSignal(int64_t(48000 * kSeconds), 2, 6)};
    WriteEncoded(Path(c.name), input, c.level, c.mode);
    std::vector<std::string> arguments = {"limit", Path(c.name), Path(std::string("out-") + c.name),
                                          "--gain", "6"};
    if (*c.quality != '\0') arguments.insert(arguments.end(), {"--quality", c.quality});
    const TRunResult run = RunCli(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const double in = Kbps(Path(c.name), kSeconds);
    const double out = Kbps(Path(std::string("out-") + c.name), kSeconds);
    EXPECT_GE(out, c.lowest * in) << in << " kbit/s in, " << out << " out";
    EXPECT_LE(out, c.highest * in) << in << " kbit/s in, " << out << " out";
    EXPECT_EQ(Count(run.err, "warning: re-encoding lossy"), 1u) << run.err;
    // The output peak is the written file's, not the limiter's.
    const TAudio written = ReadAudio(Path(std::string("out-") + c.name));
    float peak = 0.0f;
    for (const float x : written.samples) peak = std::max(peak, std::fabs(x));
    EXPECT_NEAR(SummaryDb(run.out, "output peak"), 20.0 * std::log10(peak), 0.006) << run.out;
  }
  // Encoding a lossless file is no re-encoding; that the encoding passes the ceiling
  // is said (and counts for --strict).
  WriteAudio(Path("in.wav"),
             TAudio{48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, TestSignal(48000, 2, 6)});
  const TRunResult run =
      RunCli({"limit", Path("in.wav"), Path("out.ogg"), "--format", "ogg", "--strict"});
  EXPECT_EQ(run.err.find("re-encoding"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("encoding peaks at +"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("a lower --ceiling leaves them room"), std::string::npos) << run.err;
  EXPECT_EQ(run.exitCode, 3);
  const TRunResult room = RunCli(
      {"limit", Path("in.wav"), Path("out.ogg"), "--format", "ogg", "--ceiling", "-3", "--strict"});
  EXPECT_EQ(room.exitCode, 0) << room.err;
  EXPECT_EQ(room.err, "");
}

}  // namespace
