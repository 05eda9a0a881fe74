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
      EXPECT_LE(FfmpegLoudness(Path("out.wav"), Path("ff")).truePeakDb, -1.0 + 0.1);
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
      const TFfmpegLoudness out = FfmpegLoudness(Path("out.wav"), Path("ff"));
      EXPECT_NEAR(out.integratedLufs, d.lufs, d.toleranceLu);
      EXPECT_LE(out.truePeakDb, d.truePeakDb);
    }
  }
}

}  // namespace
