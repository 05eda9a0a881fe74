// SPDX-License-Identifier: MIT
// The true-peak mode and the delivery presets as ffmpeg's ebur128 filter measures their
// outputs (it resamples to 192 kHz, a meter of its own): the true peak within 0.1 dB of the
// ceiling on music, speech and drums, and each preset's loudness and true-peak bounds met
// in one run on music, speech in mono and stereo, and a loud master. Label hosts.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "CliLoudnessSupport.h"
#include "TruePeakCorpus.h"

namespace {

using hgtest::Material;

struct TFfmpegFigures {
  double integratedLufs = NAN;
  double truePeakDb = NAN;  // its summary's, to one decimal
};

TFfmpegFigures Ffmpeg(const std::string& path, const std::string& scratch) {
  TFfmpegFigures result;
  const std::string meta = scratch + ".meta", log = scratch + ".log";
  const int status =
      Shell("ffmpeg -nostdin -hide_banner -nostats -i " + Quoted(path) +
            " -af ebur128=peak=true:metadata=1,ametadata=mode=print:file=" + Quoted(meta) +
            " -f null - 2>" + Quoted(log));
  EXPECT_EQ(status, 0) << "ffmpeg failed on " << path << ":\n" << ReadFileBytes(log);
  std::istringstream lines(ReadFileBytes(meta));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("lavfi.r128.I=", 0) == 0)
      result.integratedLufs = std::strtod(line.c_str() + 13, nullptr);
  }
  const std::string summary = ReadFileBytes(log);
  const size_t peak = summary.rfind("Peak:");
  if (peak != std::string::npos)
    result.truePeakDb = std::strtod(summary.c_str() + peak + 5, nullptr);
  std::remove(meta.c_str());
  std::remove(log.c_str());
  return result;
}

void WriteMaterial(const std::string& path, Material kind, int channels, int rate, float gain) {
  TAudio audio;
  audio.rate = rate;
  audio.channels = channels;
  audio.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  const int32_t frames = rate * 8;
  audio.samples.resize(static_cast<size_t>(frames) * channels);
  for (int c = 0; c < channels; ++c) {
    const std::vector<float> x = hgtest::MakeMaterial(kind, frames, rate, 70 + c);
    for (int32_t i = 0; i < frames; ++i)
      audio.samples[static_cast<size_t>(i) * channels + c] = x[i] * gain;
  }
  WriteAudio(path, audio);
}

class TruePeakAgainstFfmpeg : public CliTest {};

TEST_F(TruePeakAgainstFfmpeg, ReadsTheCeilingWithinATenth) {
  if (!HasProgram("ffmpeg")) GTEST_SKIP() << "SKIPPED: ffmpeg is not installed";
  for (const Material kind : {Material::kMusic, Material::kSpeech, Material::kDrums}) {
    for (const int rate : {44100, 48000}) {
      SCOPED_TRACE(std::string(hgtest::MaterialName(kind)) + " at " + std::to_string(rate));
      WriteMaterial(Path("in.wav"), kind, 2, rate, 4.0f);
      const TRunResult run = RunCli(
          {"limit", Path("in.wav"), Path("out.wav"), "--true-peak", "--ceiling", "-1", "-q"});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_LE(Ffmpeg(Path("out.wav"), Path("ff")).truePeakDb, -1.0 + 0.1);
    }
  }
}

struct TDelivery {
  const char* preset;
  double lufs;
  double toleranceLu;
  double truePeakDb;
};

TEST_F(TruePeakAgainstFfmpeg, PresetsDeliverToTheirTargetsInOneCommand) {
  if (!HasProgram("ffmpeg")) GTEST_SKIP() << "SKIPPED: ffmpeg is not installed";
  const TDelivery deliveries[] = {{"streaming", -14.0, 1.0, -1.0},
                                  {"ebu-r128", -23.0, 0.5, -1.0},
                                  {"atsc-a85", -24.0, 2.0, -2.0},
                                  {"podcast", -16.0, 1.0, -1.0}};
  struct TInput {
    Material kind;
    int channels;
    float gain;
    const char* what;
  };
  const TInput inputs[] = {{Material::kMusic, 2, 1.0f, "music"},
                           {Material::kSpeech, 1, 1.0f, "mono speech"},
                           {Material::kSpeech, 2, 1.0f, "stereo speech"},
                           {Material::kMusic, 2, 4.0f, "a loud master"}};
  for (const TInput& input : inputs) {
    WriteMaterial(Path("in.wav"), input.kind, input.channels, 48000, input.gain);
    for (const TDelivery& d : deliveries) {
      SCOPED_TRACE(std::string(d.preset) + " on " + input.what);
      const TRunResult run = RunCli(
          {"limit", Path("in.wav"), Path("out.wav"), "--preset", d.preset, "--strict", "-q"});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const TFfmpegFigures out = Ffmpeg(Path("out.wav"), Path("ff"));
      EXPECT_NEAR(out.integratedLufs, d.lufs, d.toleranceLu);
      EXPECT_LE(out.truePeakDb, d.truePeakDb);
    }
  }
}

}  // namespace
