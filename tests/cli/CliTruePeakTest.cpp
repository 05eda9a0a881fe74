// SPDX-License-Identifier: MIT
// The command-line tool's true-peak mode and delivery presets: the output is the engine's
// true-peak output bit for bit, its true peak (libebur128's, as the summary reports it) is
// under the ceiling, every preset delivers its bounds in one run on music and speech and
// says so, and a loudness the limiter cannot reach under the limit is refused with the
// reason.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "TLimiter.h"
#include "TruePeakCorpus.h"

namespace {

using hgtest::Material;

// The number after the last "key": in one JSON line; NaN when it is missing or null.
double JsonNumber(const std::string& json, const std::string& key) {
  const size_t at = json.rfind("\"" + key + "\":");
  if (at == std::string::npos) return NAN;
  const char* start = json.c_str() + at + key.size() + 3;
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  return end == start ? NAN : value;
}

bool JsonTrue(const std::string& json, const std::string& key) {
  return json.find("\"" + key + "\":true") != std::string::npos;
}

// Interleaved material of the kind, channel c from seed + c, scaled by gain.
TAudio MakeAudio(Material kind, int channels, int rate, int seconds, float gain) {
  TAudio audio;
  audio.rate = rate;
  audio.channels = channels;
  audio.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  const int32_t frames = rate * seconds;
  audio.samples.resize(static_cast<size_t>(frames) * channels);
  for (int c = 0; c < channels; ++c) {
    const std::vector<float> x = hgtest::MakeMaterial(kind, frames, rate, 40 + c);
    for (int32_t i = 0; i < frames; ++i)
      audio.samples[static_cast<size_t>(i) * channels + c] = x[i] * gain;
  }
  return audio;
}

class CliTruePeak : public CliTest {};

TEST_F(CliTruePeak, OutputIsTheEnginesTruePeakOutputUnderTheCeiling) {
  const TAudio in = MakeAudio(Material::kMusic, 2, 48000, 4, 4.0f);
  WriteAudio(Path("in.wav"), in);
  const TRunResult run = RunCli({"limit", Path("in.wav"), Path("out.wav"), "--true-peak",
                                 "--ceiling", "-1", "--softness", "2", "--json", "--strict"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_LE(JsonNumber(run.out, "true_peak_dbtp"), -1.0) << run.out;
  EXPECT_TRUE(JsonTrue(run.out, "true_peak")) << run.out;

  // The engine itself, in one block, gives the very samples the tool wrote.
  TLimiter engine;
  engine.truePeak = true;
  engine.outCeiling = static_cast<float>(std::pow(10.0, -1.0 / 20.0));
  engine.softness = SoftnessTable[2 + 5];
  ASSERT_TRUE(engine.OnStart(in.rate, 2));
  const size_t frames = static_cast<size_t>(in.Frames());
  const int32_t latency = TLimiter::GetSizeDelayLine(in.rate) - 1;
  std::vector<std::vector<float>> channels(2, std::vector<float>(frames)),
      out(2, std::vector<float>(frames + latency));
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) channels[c][i] = in.samples[i * 2 + c];
  }
  const float* inputs[2] = {channels[0].data(), channels[1].data()};
  float* outputs[2] = {out[0].data(), out[1].data()};
  engine.Process(inputs, outputs, static_cast<int32_t>(frames));
  float* tails[2] = {out[0].data() + frames, out[1].data() + frames};
  int32_t drained = 0;
  engine.OnStop(true, tails, 0, &drained);
  const TAudio written = ReadAudio(Path("out.wav"));
  ASSERT_EQ(written.Frames(), in.Frames());
  size_t differing = 0;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const float a = written.samples[i * 2 + c];
      const float b = out[c][i + static_cast<size_t>(latency)];
      differing += std::memcmp(&a, &b, sizeof a) != 0 ? 1 : 0;
    }
  }
  EXPECT_EQ(differing, 0u);
}

struct TPresetCase {
  const char* preset;
  Material kind;
  int channels;
  float gain;  // the material's level: 1.0 peaks at 0 dBFS
};

TEST_F(CliTruePeak, PresetsDeliverTheirBoundsInOneRun) {
  // Music, speech in mono and stereo, and a loud master (music 12 dB up, about -6 LUFS).
  const TPresetCase cases[] = {
      {"streaming", Material::kMusic, 2, 1.0f},  {"ebu-r128", Material::kMusic, 2, 1.0f},
      {"atsc-a85", Material::kSpeech, 1, 1.0f},  {"podcast", Material::kSpeech, 1, 1.0f},
      {"streaming", Material::kSpeech, 2, 1.0f}, {"ebu-r128", Material::kDrums, 2, 1.0f},
      {"streaming", Material::kMusic, 2, 4.0f},  {"podcast", Material::kMusic, 2, 4.0f},
  };
  for (const TPresetCase& c : cases) {
    SCOPED_TRACE(std::string(c.preset) + " on " + hgtest::MaterialName(c.kind) + " x" +
                 std::to_string(c.channels) + " at gain " + std::to_string(c.gain));
    WriteAudio(Path("in.wav"), MakeAudio(c.kind, c.channels, 44100, 6, c.gain));
    const TRunResult run = RunCli(
        {"limit", Path("in.wav"), Path("out.wav"), "--preset", c.preset, "--json", "--strict"});
    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    EXPECT_TRUE(JsonTrue(run.out, "pass")) << run.out;
    EXPECT_LE(std::fabs(JsonNumber(run.out, "loudness_off_lu")),
              JsonNumber(run.out, "tolerance_lu"));
    EXPECT_GE(JsonNumber(run.out, "true_peak_margin_db"), 0.0) << run.out;
    const TRunResult text =
        RunCli({"limit", Path("in.wav"), Path("out2.wav"), "--preset", c.preset});
    EXPECT_NE(text.out.find("  delivery       pass: "), std::string::npos) << text.out;
  }
}

TEST_F(CliTruePeak, AnUnreachableLoudnessIsRefusedWithTheReason) {
  // Clicks twice a second: under -1 dBTP their loudness stays far below -14 LUFS.
  TAudio clicks;
  clicks.rate = 48000;
  clicks.channels = 1;
  clicks.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  clicks.samples.assign(48000 * 5, 0.0f);
  for (size_t i = 0; i < clicks.samples.size(); i += 24000) {
    clicks.samples[i] = 0.9f;
    clicks.samples[i + 1] = -0.9f;
  }
  WriteAudio(Path("clicks.wav"), clicks);
  const TRunResult run =
      RunCli({"limit", Path("clicks.wav"), Path("out.wav"), "--preset", "streaming"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("-14.0 LUFS cannot be reached at a ceiling of -1.00 dBTP"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(Entries().size() == 1u) << "no output is left";

  const TRunResult both = RunCli(
      {"limit", Path("clicks.wav"), Path("out.wav"), "--preset", "podcast", "--ceiling", "-2"});
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_NE(both.err.find("excludes --gain, --ceiling and --target-lufs"), std::string::npos)
      << both.err;
  const TRunResult unknown =
      RunCli({"limit", Path("clicks.wav"), Path("out.wav"), "--preset", "radio"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("streaming|ebu-r128|atsc-a85|podcast"), std::string::npos)
      << unknown.err;
}

}  // namespace
