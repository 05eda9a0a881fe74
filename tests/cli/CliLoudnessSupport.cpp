// SPDX-License-Identifier: MIT
#include "CliLoudnessSupport.h"

#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Stereo pink noise: white noise from xorshift32 through Paul Kellet's economy filter
// (-3 dB per octave within 0.5 dB from 10 Hz up), each channel its own.
std::vector<float> PinkNoise(int64_t frames, uint32_t seed) {
  std::vector<float> samples(static_cast<size_t>(frames) * 2);
  for (int c = 0; c < 2; ++c) {
    uint32_t state = seed * 2654435761u + 1u + static_cast<uint32_t>(c);
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (int64_t n = 0; n < frames; ++n) {
      state ^= state << 13, state ^= state >> 17, state ^= state << 5;
      const double white = double(state) / 2147483648.0 - 1.0;
      b0 = 0.99765 * b0 + white * 0.0990460;
      b1 = 0.96300 * b1 + white * 0.2965164;
      b2 = 0.57000 * b2 + white * 1.0526913;
      samples[static_cast<size_t>(n) * 2 + c] =
          static_cast<float>(0.06 * (b0 + b1 + b2 + white * 0.1848));
    }
  }
  return samples;
}

}  // namespace

const char* NameOf(TMaterial m) {
  switch (m) {
    case TMaterial::Music:
      return "music";
    case TMaterial::PinkNoise:
      return "pink noise";
    case TMaterial::ReferenceSine:
      return "1 kHz sine at -23 dBFS";
    case TMaterial::SpeechLike:
      return "speech-like bursts";
  }
  return "";
}

std::string MaterialTestName(const ::testing::TestParamInfo<TMaterial>& info) {
  std::string name = NameOf(info.param);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

void WriteMaterial(TMaterial m, const std::string& path, const std::string& folder) {
  switch (m) {
    case TMaterial::Music:
      // The tool's own demo signal: drums, bass and chords, 8 s at 48 kHz.
      ASSERT_EQ(RunCli({"demo", folder + "/demo", "-q"}).exitCode, 0);
      ASSERT_EQ(std::rename((folder + "/demo/demo-input.wav").c_str(), path.c_str()), 0);
      break;
    case TMaterial::PinkNoise:
      WriteAudio(path, TAudio{44100, 2, kFloatWav, PinkNoise(44100 * 6, 7)});
      break;
    case TMaterial::ReferenceSine: {
      // EBU Tech 3341, case 1: stereo, 1 kHz, -23 dBFS in each channel, 20 s.
      std::vector<float> s(48000 * 20 * 2);
      const double peak = std::pow(10.0, -23.0 / 20.0);
      for (size_t n = 0; n < s.size() / 2; ++n) {
        s[2 * n] = s[2 * n + 1] = float(peak * std::sin(2.0 * M_PI * 1000.0 * n / 48000.0));
      }
      WriteAudio(path, TAudio{48000, 2, kFloatWav, s});
      break;
    }
    case TMaterial::SpeechLike: {
      // Mono, 16 kHz: syllables of a gliding, harmonic tone with pauses, peaks near full
      // scale.
      std::vector<float> s(16000 * 7);
      for (size_t n = 0; n < s.size(); ++n) {
        const double t = n / 16000.0;
        const double phase = std::fmod(t, 0.35);
        const double syllable = phase < 0.22 ? std::sin(M_PI * phase / 0.22) : 0.0;
        const double pause = std::fmod(t, 2.3) < 1.9 ? 1.0 : 0.0;
        const double f0 = 140.0 + 30.0 * std::sin(2.0 * M_PI * 0.7 * t);
        double voice = 0.0;
        for (int h = 1; h <= 8; ++h) voice += std::sin(2.0 * M_PI * f0 * h * t) / h;
        s[n] = float(0.55 * syllable * pause * voice);
      }
      WriteAudio(path, TAudio{16000, 1, kFloatWav, s});
      break;
    }
  }
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

bool HasProgram(const std::string& name) {
  return Shell("command -v " + name + " >/dev/null 2>&1") == 0;
}

TFfmpegLoudness FfmpegLoudness(const std::string& path, const std::string& scratch) {
  TFfmpegLoudness result{NAN, NAN};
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
