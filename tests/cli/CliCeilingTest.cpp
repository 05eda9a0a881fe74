// SPDX-License-Identifier: MIT
// The limiter's documented limits are reported, not passed silently: half-waves longer
// than the delay line (DC, content under 4 Hz) and rates of 8 to 15 Hz. The warning says
// how much, where, why and what helps; --strict turns it into exit status 3; --dc-block
// removes the cause.
#include <cmath>

#include "CliTestSupport.h"

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

std::vector<float> Generate(int rate, double seconds, double (*signal)(double t)) {
  std::vector<float> samples(size_t(rate * seconds));
  for (size_t n = 0; n < samples.size(); ++n) samples[n] = float(signal(double(n) / rate));
  return samples;
}

// A fade of 60 dB over 4 s with a DC offset of -54 dBFS: the last 0.8 s stays above zero.
double FadeWithOffset(double t) {
  return 0.5 * std::pow(10.0, -3.0 * t / 4.0) * std::sin(2.0 * M_PI * 440.0 * t) + 0.002;
}
double SlowSine(double t) { return 1.5 * std::sin(2.0 * M_PI * 2.0 * t); }
double LowRateSine(double t) { return 1.732 * std::cos(2.0 * M_PI * 3.0 * t); }  // peak +4.77 dBFS
double Music(double t) {
  return 0.3 * std::sin(2.0 * M_PI * 110.0 * t) +
         0.2 * std::sin(2.0 * M_PI * 997.0 * t) * std::sin(2.0 * M_PI * 3.0 * t);
}

TEST_F(CliTest, LimitsOfTheLimiterAreReported) {
  struct TCase {
    const char* name;
    int rate;
    double seconds;
    double (*signal)(double t);
    const char* gain;
    bool dcBlock;
    const char* warning;  // a part of the warning, empty when none is due
  };
  const TCase cases[] = {
      {"fade with DC", 44100, 4.0, FadeWithOffset, "12", false,
       "could not apply the input gain to "},
      {"fade with DC, --dc-block", 44100, 4.0, FadeWithOffset, "12", true, ""},
      {"2 Hz at +3.5 dBFS", 44100, 2.0, SlowSine, "0", false, "could not apply the ceiling to "},
      {"2 Hz, --dc-block", 44100, 2.0, SlowSine, "0", true, ""},
      {"12 Hz rate", 12, 10.0, LowRateSine, "0", false,
       "at 12 Hz the limiter's delay line holds one sample"},
      {"music-like at +12 dB", 48000, 2.0, Music, "12", false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAudio(Path("in.wav"), TAudio{c.rate, 1, kFloatWav, Generate(c.rate, c.seconds, c.signal)});
    for (const bool strict : {false, true}) {
      std::vector<std::string> arguments = {"limit",  Path("in.wav"), Path("out.wav"),
                                            "--gain", c.gain,         "-q"};
      if (c.dcBlock) arguments.push_back("--dc-block");
      if (strict) arguments.push_back("--strict");
      const TRunResult run = RunCli(arguments);
      const bool warned = *c.warning != '\0';
      EXPECT_EQ(run.exitCode, warned && strict ? 3 : 0) << run.err;
      ASSERT_EQ(ReadAudio(Path("out.wav")).Frames(), int64_t(c.rate * c.seconds))
          << "the output is written";
      if (!warned) {
        EXPECT_EQ(run.err, "");
        float peak = 0.0f;
        for (const float y : ReadAudio(Path("out.wav")).samples)
          peak = std::max(peak, std::fabs(y));
        EXPECT_LE(peak, 1.0f);
        continue;
      }
      EXPECT_EQ(run.err.rfind("harrowgleam: warning: ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      if (c.rate >= 16) {  // where, why and what helps
        EXPECT_NE(run.err.find(" % of the file) between "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("longer than its delay line (0.125 s"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("--dc-block"), std::string::npos) << run.err;
      } else {
        EXPECT_NE(run.err.find("peak +4.77 dBFS"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("resample"), std::string::npos) << run.err;
      }
    }
  }
  // The fade's place: the last 0.8 s, where its sine no longer reaches below zero.
  WriteAudio(Path("in.wav"), TAudio{44100, 1, kFloatWav, Generate(44100, 4.0, FadeWithOffset)});
  const TRunResult run = RunCli({"limit", Path("in.wav"), Path("out.wav"), "--gain", "12", "-q"});
  const size_t at = run.err.find(" between ");
  ASSERT_NE(at, std::string::npos) << run.err;
  EXPECT_NEAR(std::strtod(run.err.c_str() + at + 9, nullptr), 3.2, 0.05) << run.err;
  // The high-pass needs room below the corner.
  WriteAudio(Path("low.wav"), TAudio{12, 1, kFloatWav, Generate(12, 10.0, LowRateSine)});
  const TRunResult low = RunCli({"limit", Path("low.wav"), Path("o.wav"), "--dc-block"});
  EXPECT_EQ(low.exitCode, 1);
  EXPECT_NE(low.err.find("--dc-block needs a sample rate of 40 Hz or more"), std::string::npos)
      << low.err;
}

}  // namespace
