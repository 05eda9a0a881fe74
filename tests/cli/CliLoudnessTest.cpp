// SPDX-License-Identifier: MIT
// Loudness targets and figures through the command-line tool: --target-lufs on several
// kinds of material, its refusals, the chosen gain given back, the true-peak warning, the
// plot's loudness curves, standard input and output. (CliLoudnessHostTest checks the same
// figures against ffmpeg.)
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "CliLoudnessSupport.h"

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

class Loudness : public CliTest, public ::testing::WithParamInterface<TMaterial> {};

// --target-lufs lands within 0.1 LU of each target (the host tests measure the same
// outputs with ffmpeg), with the sample peaks under the ceiling; a target the gain range
// cannot reach is refused, saying which end and what it gives, and nothing is written.
TEST_P(Loudness, TargetIsMetOrRefused) {
  const TMaterial material = GetParam();
  WriteMaterial(material, Path("in.wav"), folder_);
  if (HasFatalFailure()) return;
  int refused = 0;
  for (double target : {-23.0, -16.0, -14.0, -9.0}) {
    const std::string text = std::to_string(int(target));
    SCOPED_TRACE("target " + text);
    const std::string out = Path("t" + text + ".wav");
    const TRunResult run =
        RunCli({"limit", Path("in.wav"), out, "--target-lufs", text, "--ceiling", "-1"});
    if (run.exitCode != 0) {
      // Refused only when the gain range ends short of the target, saying which end and
      // what it gives: too loud even at -60 dB, or too quiet at the loudest reachable.
      EXPECT_EQ(run.exitCode, 1);
      const bool tooLoud =
          run.err.find("the quietest, at gain -60.00 dB, is ") != std::string::npos;
      const bool tooQuiet = run.err.find("the loudest, at gain ") != std::string::npos;
      ASSERT_TRUE(tooLoud != tooQuiet) << run.err;
      EXPECT_NE(run.err.find("cannot be reached"), std::string::npos) << run.err;
      const double reached = std::strtod(run.err.c_str() + run.err.rfind(" is ") + 4, nullptr);
      EXPECT_TRUE(tooLoud ? reached > target + 0.05 : reached < target - 0.05) << run.err;
      struct stat info;
      EXPECT_NE(stat(out.c_str(), &info), 0) << "an output was written";
      ++refused;
      continue;
    }
    const double chosen = SummaryValue(run.out, "target");
    EXPECT_DOUBLE_EQ(chosen, target);
    EXPECT_NEAR(SummaryValue(run.out, "loudness out"), target, 0.1) << run.out;
    const TAudio limited = ReadAudio(out);
    float peak = 0.0f;
    for (float s : limited.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, std::pow(10.0f, -1.0f / 20.0f));
    EXPECT_NE(run.out.find(" passes"), std::string::npos) << run.out;
  }
  EXPECT_LE(refused, 1) << "most targets are within reach of every material";
}

INSTANTIATE_TEST_SUITE_P(Cli, Loudness, ::testing::ValuesIn(kMaterials), MaterialTestName);

// The chosen gain, given back with --gain, gives the same file: it lies on the grid the
// summary prints it with; with --dc-block too, whose high-pass the search's tries apply
// as the stream does (the material has a DC offset the filter removes).
TEST_F(CliTest, ChosenGainReproducesTheOutput) {
  WriteMaterial(TMaterial::PinkNoise, Path("in.wav"), folder_);
  TAudio offset = ReadAudio(Path("in.wav"));
  for (float& sample : offset.samples) sample += 0.2f;
  WriteAudio(Path("offset.wav"), offset);
  for (const char* input : {"in.wav", "offset.wav"}) {
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"--dc-block"}}) {
      SCOPED_TRACE(std::string(input) + (extra.empty() ? "" : " --dc-block"));
      std::vector<std::string> search = {"limit", Path(input), Path("a.wav"), "--target-lufs",
                                         "-12"};
      search.insert(search.end(), extra.begin(), extra.end());
      const TRunResult run = RunCli(search);
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_NEAR(SummaryValue(run.out, "loudness out"), -12.0, 0.1) << run.out;
      const size_t at = run.out.find("gain ", run.out.find("  target"));
      ASSERT_NE(at, std::string::npos) << run.out;
      const std::string gain = run.out.substr(at + 5, run.out.find(' ', at + 5) - at - 5);
      std::vector<std::string> fixed = {"limit", Path(input), Path("b.wav"), "--gain", gain, "-q"};
      fixed.insert(fixed.end(), extra.begin(), extra.end());
      ASSERT_EQ(RunCli(fixed).exitCode, 0);
      EXPECT_EQ(ReadFileBytes(Path("a.wav")), ReadFileBytes(Path("b.wav")));
    }
  }
}

TEST_F(CliTest, TargetRefusesSilenceShortFilesAndAnUnreachableTarget) {
  WriteAudio(Path("silence.wav"), TAudio{48000, 2, kFloatWav, std::vector<float>(48000 * 2 * 2)});
  WriteAudio(Path("short.wav"),
             TAudio{48000, 1, kFloatWav, Sine(48000 * 3 / 10, 1, 48000, 440.0, 0.5)});
  WriteAudio(Path("quiet.wav"),
             TAudio{48000, 1, kFloatWav, Sine(48000 * 2, 1, 48000, 440.0, 0.001)});
  struct TCase {
    const char* file;
    const char* target;
    const char* message;
  };
  for (const TCase& c :
       {TCase{"silence.wav", "-14", "is silent"}, TCase{"short.wav", "-14", "needs at least 0.4 s"},
        // -60 dBFS sine: even +24 dB leaves it near -39 LUFS.
        TCase{"quiet.wav", "-14", "cannot be reached"},
        // A full-scale sine at -12 dB is still louder than -70 LUFS.
        TCase{"short.wav", "-70", "needs at least 0.4 s"}}) {
    SCOPED_TRACE(c.file);
    const TRunResult run =
        RunCli({"limit", Path(c.file), Path("out.wav"), "--target-lufs", c.target});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    struct stat info;
    EXPECT_NE(stat(Path("out.wav").c_str(), &info), 0);
  }
  const TRunResult loud =
      RunCli({"limit", Path("quiet.wav"), Path("out.wav"), "--target-lufs", "-70", "--gain", "3"});
  EXPECT_EQ(loud.exitCode, 2) << "--gain and --target-lufs together";
}

// Sample peaks at the ceiling can hide higher peaks between the samples: the summary
// says by how much and which ceiling would keep the true peak under; never "dBTP" for
// the ceiling. A sine at a quarter of the rate, phase-shifted, shows it clearly.
TEST_F(CliTest, TruePeakOverTheCeilingIsReported) {
  std::vector<float> s(48000 * 3);
  for (size_t n = 0; n < s.size(); ++n) s[n] = float(0.9 * std::sin(M_PI / 2.0 * n + M_PI / 4.0));
  WriteAudio(Path("in.wav"), TAudio{48000, 1, kFloatWav, s});
  const TRunResult run =
      RunCli({"limit", Path("in.wav"), Path("out.wav"), "--gain", "6", "--ceiling", "-1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const size_t warning = run.out.find("  warning ");
  ASSERT_NE(warning, std::string::npos) << run.out;
  const double excess = std::strtod(run.out.c_str() + run.out.find("is ", warning) + 3, nullptr);
  EXPECT_NEAR(excess, SummaryValue(run.out, "true peak out") + 1.0, 0.011);
  EXPECT_GT(excess, 2.5);  // the samples sit at -3 dB of the sine's crest
  const size_t suggestion = run.out.find("--ceiling ", warning);
  ASSERT_NE(suggestion, std::string::npos) << run.out;
  const double suggested = std::strtod(run.out.c_str() + suggestion + 10, nullptr);
  EXPECT_LE(suggested, -1.0 - excess + 1e-9);
  EXPECT_EQ(run.out.find("dBTP", run.out.find("settings")), run.out.find("dBTP"));
  EXPECT_EQ(run.out.find("ceiling -1.00 dBTP"), std::string::npos);
  // At the suggested ceiling the true peak is under the ceiling first asked for (the
  // warning stays, now against the lower ceiling).
  char ceiling[32];
  std::snprintf(ceiling, sizeof ceiling, "%.1f", suggested);
  const TRunResult again =
      RunCli({"limit", Path("in.wav"), Path("out2.wav"), "--gain", "6", "--ceiling", ceiling});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_LE(SummaryValue(again.out, "true peak out"), -1.0);
  // A signal whose true peak stays under the ceiling gets no warning.
  const TRunResult quiet = RunCli({"limit", Path("in.wav"), Path("out3.wav"), "--gain", "-6"});
  EXPECT_EQ(quiet.out.find("warning"), std::string::npos) << quiet.out;
}

// The plot shows the short-term loudness of the input and the output.
TEST_F(CliTest, PlotHasShortTermLoudnessCurves) {
  WriteMaterial(TMaterial::Music, Path("in.wav"), folder_);
  ASSERT_EQ(RunCli({"limit", Path("in.wav"), Path("out.wav"), "--gain", "8", "--plot",
                    Path("p.svg"), "-q"})
                .exitCode,
            0);
  const std::string svg = ReadFileBytes(Path("p.svg"));
  EXPECT_NE(svg.find("loudness (LUFS)"), std::string::npos);
  EXPECT_NE(svg.find("short-term loudness (3 s)"), std::string::npos);
  size_t curves = 0;
  for (size_t at = svg.find("<polyline"); at != std::string::npos;
       at = svg.find("<polyline", at + 1))
    ++curves;
  EXPECT_EQ(curves, 2u);
  ASSERT_EQ(RunCli({"limit", Path("in.wav"), Path("out.wav"), "--no-loudness", "--plot",
                    Path("q.svg"), "-q"})
                .exitCode,
            0);
  EXPECT_NE(ReadFileBytes(Path("q.svg")).find("short-term loudness: not measured"),
            std::string::npos);
}

// A WAV through a pipe into standard input gives the samples the file path gives, and
// standard output carries a container that streams, the same samples again; one that
// cannot stream is refused there.
TEST_F(CliTest, PipesGiveTheSamplesOfTheFilePath) {
  WriteAudio(Path("in.wav"),
             TAudio{44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, TestSignal(44100 * 2, 2, 3)});
  ASSERT_EQ(RunCli({"limit", Path("in.wav"), Path("file.wav"), "--gain", "5", "-q"}).exitCode, 0);
  const std::string cli = HG_CLI_PATH;
  ASSERT_EQ(Shell("cat " + Quoted(Path("in.wav")) + " | " + Quoted(cli) + " limit - " +
                  Quoted(Path("piped.wav")) + " --gain 5 -q"),
            0);
  EXPECT_EQ(ReadAudio(Path("piped.wav")).samples, ReadAudio(Path("file.wav")).samples);
  EXPECT_EQ(ReadFileBytes(Path("piped.wav")), ReadFileBytes(Path("file.wav")));
  // A loudness search reads standard input again: the same choice as from the file.
  ASSERT_EQ(RunCli({"limit", Path("in.wav"), Path("target-file.wav"), "--target-lufs", "-9", "-q"})
                .exitCode,
            0);
  ASSERT_EQ(Shell("cat " + Quoted(Path("in.wav")) + " | " + Quoted(cli) + " limit - " +
                  Quoted(Path("target-piped.wav")) + " --target-lufs -9 -q"),
            0);
  EXPECT_EQ(ReadFileBytes(Path("target-piped.wav")), ReadFileBytes(Path("target-file.wav")));

  ASSERT_EQ(Shell("cat " + Quoted(Path("in.wav")) + " | " + Quoted(cli) +
                  " limit - - --gain 5 --format au 2>" + Quoted(Path("err.txt")) + " | cat > " +
                  Quoted(Path("piped.au"))),
            0)
      << ReadFileBytes(Path("err.txt"));
  EXPECT_EQ(ReadAudio(Path("piped.au")).samples, ReadAudio(Path("file.wav")).samples);
  // The summary went to standard error, not into the audio.
  EXPECT_NE(ReadFileBytes(Path("err.txt")).find("loudness out"), std::string::npos);

  // A container that cannot go to a pipe is refused clearly.
  const TRunResult refused = RunCli({"limit", Path("in.wav"), "-", "--format", "w64"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("standard output"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
}

}  // namespace

namespace {

// A loud master (about -6 LUFS) brought down to broadcast levels: the gain goes below the
// plug-ins' -12 dB, by the target search and given by hand.
TEST_F(CliTest, LoudMasterReachesBroadcastLevels) {
  WriteAudio(Path("loud.wav"), TAudio{48000, 2, kFloatWav, TestSignal(48000 * 4, 2, 6)});
  const TRunResult measured = RunCli({"limit", Path("loud.wav"), Path("same.wav")});
  ASSERT_EQ(measured.exitCode, 0) << measured.err;
  EXPECT_GT(SummaryValue(measured.out, "loudness in"), -8.0) << measured.out;
  for (const char* target : {"-23", "-24"}) {
    SCOPED_TRACE(target);
    const TRunResult run = RunCli(
        {"limit", Path("loud.wav"), Path("out.wav"), "--target-lufs", target, "--ceiling", "-1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NEAR(SummaryValue(run.out, "loudness out"), std::atof(target), 0.1) << run.out;
    EXPECT_LT(SummaryValue(run.out, "settings       gain"), -12.0) << run.out;
  }
  const TRunResult fixed = RunCli({"limit", Path("loud.wav"), Path("fixed.wav"), "--gain", "-15"});
  ASSERT_EQ(fixed.exitCode, 0) << fixed.err;
  EXPECT_NEAR(SummaryValue(fixed.out, "output peak"), -15.0, 0.01) << fixed.out;
}

}  // namespace
