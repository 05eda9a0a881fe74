// SPDX-License-Identifier: MIT
// The command-line tool's loudness figures against an independent measurement, ffmpeg's
// ebur128 filter, on the same files: the input and output figures, the outputs of
// --target-lufs, the JSON summary read by Python's json module, and ffmpeg's WAV through
// a pipe. Label hosts: they run where ffmpeg and Python are installed (stage 65-hosts)
// and skip elsewhere.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "CliLoudnessSupport.h"

namespace {

#define REQUIRE_PROGRAM(name)                                                    \
  do {                                                                           \
    if (!HasProgram(name)) GTEST_SKIP() << "SKIPPED: " name " is not installed"; \
  } while (false)

class LoudnessAgainstFfmpeg : public CliTest, public ::testing::WithParamInterface<TMaterial> {};

// The figures the tool prints are ffmpeg's figures for the same files: the input (at
// gain 0, the input file itself) and the limited output.
TEST_P(LoudnessAgainstFfmpeg, FiguresAgree) {
  REQUIRE_PROGRAM("ffmpeg");
  const TMaterial material = GetParam();
  WriteMaterial(material, Path("in.wav"), folder_);
  if (HasFatalFailure()) return;
  const bool reference = material == TMaterial::ReferenceSine;
  const TRunResult run = RunCli({"limit", Path("in.wav"), Path("out.wav"), "--ceiling", "-3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const TFfmpegLoudness in = FfmpegLoudness(Path("in.wav"), Path("ff"));
  const TFfmpegLoudness out = FfmpegLoudness(Path("out.wav"), Path("ff"));
  SCOPED_TRACE(run.out);
  EXPECT_NEAR(SummaryValue(run.out, "loudness in"), in.integratedLufs, 0.1);
  EXPECT_NEAR(SummaryValue(run.out, "loudness out"), out.integratedLufs, 0.1);
  EXPECT_NEAR(SummaryValue(run.out, "true peak in"), in.truePeakDb, 0.2);
  EXPECT_NEAR(SummaryValue(run.out, "true peak out"), out.truePeakDb, 0.2);
  if (reference) {
    EXPECT_NEAR(SummaryValue(run.out, "loudness in"), -23.0, 0.05);
    EXPECT_NEAR(in.integratedLufs, -23.0, 0.05);
  }
}

// The outputs of --target-lufs read the target within 0.1 LU by ffmpeg too.
TEST_P(LoudnessAgainstFfmpeg, TargetOutputsMeasureWithinATenth) {
  REQUIRE_PROGRAM("ffmpeg");
  WriteMaterial(GetParam(), Path("in.wav"), folder_);
  if (HasFatalFailure()) return;
  int measured = 0;
  for (const char* target : {"-23", "-16", "-14", "-9"}) {
    SCOPED_TRACE(std::string("target ") + target);
    const TRunResult run = RunCli({"limit", Path("in.wav"), Path("out.wav"), "--target-lufs",
                                   target, "--ceiling", "-1", "-q"});
    if (run.exitCode != 0) continue;  // out of reach: CliLoudnessTest checks the refusal
    EXPECT_NEAR(FfmpegLoudness(Path("out.wav"), Path("ff")).integratedLufs, std::atof(target), 0.1);
    ++measured;
  }
  EXPECT_GE(measured, 3);
}

INSTANTIATE_TEST_SUITE_P(Cli, LoudnessAgainstFfmpeg, ::testing::ValuesIn(kMaterials),
                         MaterialTestName);

// --json prints one object that Python's json module parses, whose figures are the
// printed summary's.
TEST_F(CliTest, JsonSummaryParsesAndEqualsThePrintedFigures) {
  REQUIRE_PROGRAM("python3");
  WriteMaterial(TMaterial::PinkNoise, Path("in.wav"), folder_);
  const TRunResult text =
      RunCli({"limit", Path("in.wav"), Path("a.wav"), "--target-lufs", "-16", "--ceiling", "-1.5"});
  const TRunResult json = RunCli({"limit", Path("in.wav"), Path("b.wav"), "--target-lufs", "-16",
                                  "--ceiling", "-1.5", "--json"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  ASSERT_EQ(json.exitCode, 0) << json.err;
  WriteFileBytes(Path("summary.json"), json.out);
  // Python prints the figures the text shows, one per line, label first.
  const std::string script =
      "import json,sys\n"
      "lines=open(sys.argv[1]).read().splitlines()\n"
      "assert len(lines)==1, lines\n"
      "o=json.loads(lines[0])\n"
      "b,a=o['before'],o['after']\n"
      "g=b['after_gain']\n"
      "print('gain', o['target']['chosen_gain_db'])\n"
      "print('passes', o['target']['passes'])\n"
      "print('input_peak', b['sample_peak_dbfs'])\n"
      "print('output_peak', a['sample_peak_dbfs'])\n"
      "print('loudness_in', g['integrated_lufs'])\n"
      "print('loudness_out', a['integrated_lufs'])\n"
      "print('true_peak_in', g['true_peak_dbtp'])\n"
      "print('true_peak_out', a['true_peak_dbtp'])\n"
      "print('max_reduction', o['max_reduction_db'])\n"
      "print('frames', o['frames'])\n";
  WriteFileBytes(Path("read.py"), script);
  ASSERT_EQ(Shell("python3 " + Quoted(Path("read.py")) + " " + Quoted(Path("summary.json")) +
                  " > " + Quoted(Path("figures.txt"))),
            0)
      << json.out;
  std::map<std::string, double> figures;
  std::istringstream lines(ReadFileBytes(Path("figures.txt")));
  for (std::string name; lines >> name;) lines >> figures[name];
  const std::map<std::string, std::string> labels = {
      {"input_peak", "input peak"},      {"output_peak", "output peak"},
      {"loudness_in", "loudness in"},    {"loudness_out", "loudness out"},
      {"true_peak_in", "true peak in"},  {"true_peak_out", "true peak out"},
      {"max_reduction", "max reduction"}};
  for (const auto& [key, label] : labels) {
    EXPECT_DOUBLE_EQ(figures[key], SummaryValue(text.out, label)) << key;
  }
  const size_t gainAt = text.out.find("gain ", text.out.find("  target"));
  EXPECT_DOUBLE_EQ(figures["gain"], std::strtod(text.out.c_str() + gainAt + 5, nullptr));
  const size_t passesAt = text.out.find(" in ", gainAt);
  EXPECT_DOUBLE_EQ(figures["passes"], std::strtod(text.out.c_str() + passesAt + 4, nullptr));
  EXPECT_EQ(figures["frames"], 6 * 44100);
}

// ffmpeg's WAV on a pipe (no length in its header) into FLAC, chosen by OUT's name, gives
// the samples the file path gives.
TEST_F(CliTest, FfmpegPipeIntoFlac) {
  REQUIRE_PROGRAM("ffmpeg");
  WriteAudio(Path("in.wav"),
             TAudio{44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, TestSignal(44100 * 2, 2, 3)});
  ASSERT_EQ(RunCli({"limit", Path("in.wav"), Path("file.wav"), "--gain", "5", "-q"}).exitCode, 0);
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -i " + Quoted(Path("in.wav")) +
                  " -c:a pcm_s24le -f wav - | " + Quoted(HG_CLI_PATH) + " limit - " +
                  Quoted(Path("out.flac")) + " --gain 5 -q"),
            0);
  const TAudio flac = ReadAudio(Path("out.flac"));
  EXPECT_EQ(flac.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
  EXPECT_EQ(flac.samples, ReadAudio(Path("file.wav")).samples);
}

}  // namespace

namespace {

// The loudness of a multichannel file follows its channel map, as ffmpeg's meter reads
// it: the LFE is left out, side and surround channels weigh +1.5 dB, channels past the
// sixth are measured. Each channel carries a tone of its own level; --target-lufs lands
// where ffmpeg says it does. (The rear pair of 7.1 is left silent: there BS.1770 weighs
// it 1.0, ffmpeg 1.41.)
TEST_F(CliTest, LoudnessFollowsTheChannelLayout) {
  REQUIRE_PROGRAM("ffmpeg");
  struct TLayout {
    const char* name;
    const char* levels;
  };
  const TLayout layouts[] = {
      {"2.1", "0.3|0.2|0.9"},
      {"quad", "0.05|0.05|0.3|0.25"},
      {"5.1", "0.1|0.1|0.1|0.9|0.3|0.2"},
      {"5.1(side)", "0.1|0.05|0.1|0.9|0.3|0.2"},
      {"7.1", "0.02|0.02|0.02|0.9|0|0|0.3|0.3"},
  };
  for (const TLayout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::string expressions;
    std::string levels = layout.levels;
    for (int c = 0; !levels.empty(); ++c) {
      const size_t bar = levels.find('|');
      if (c > 0) expressions += '|';
      expressions += levels.substr(0, bar);
      expressions += "*sin(2*PI*" + std::to_string(500 + 150 * c) + "*t)";
      levels = bar == std::string::npos ? "" : levels.substr(bar + 1);
    }
    ASSERT_EQ(
        Shell("ffmpeg -nostdin -loglevel error -f lavfi -i \"aevalsrc=" + expressions +
              ":c=" + layout.name + ":s=48000:d=6\" -c:a pcm_s24le -y " + Quoted(Path("in.wav"))),
        0);
    const TRunResult run =
        RunCli({"limit", Path("in.wav"), Path("out.wav"), "--no-loudness", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TRunResult measured = RunCli({"limit", Path("in.wav"), Path("same.wav")});
    ASSERT_EQ(measured.exitCode, 0) << measured.err;
    EXPECT_EQ(measured.err, "") << "a mapped layout gives no warning";
    EXPECT_NEAR(SummaryValue(measured.out, "loudness in"),
                FfmpegLoudness(Path("in.wav"), Path("ff")).integratedLufs, 0.05)
        << measured.out;
    const TRunResult target =
        RunCli({"limit", Path("in.wav"), Path("t.wav"), "--target-lufs", "-16", "-q"});
    ASSERT_EQ(target.exitCode, 0) << target.err;
    EXPECT_NEAR(FfmpegLoudness(Path("t.wav"), Path("ff")).integratedLufs, -16.0, 0.1);
  }
}

}  // namespace

namespace {

// WAV to a pipe, as ffmpeg and sox read it: the samples the file output holds (sox turns
// floats into 32-bit integers inside, so there within its rounding), and the channel
// layout of a WAVE_FORMAT_EXTENSIBLE input (5.1 side) through ffprobe.
TEST_F(CliTest, WavToAPipeIsReadByFfmpegAndSox) {
  REQUIRE_PROGRAM("ffmpeg");
  REQUIRE_PROGRAM("sox");
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -f lavfi -i "
                  "\"aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*550*t)|"
                  "0.3*sin(2*PI*660*t)|0.2*sin(2*PI*70*t)|0.6*sin(2*PI*880*t)|0.7*sin(2*PI*990*t):"
                  "c=5.1(side):s=48000:d=2\" "
                  "-c:a pcm_s24le -y " +
                  Quoted(Path("in.wav"))),
            0);
  struct TCase {
    const char* format;
    bool exact;
  };
  for (const TCase& c : {TCase{"pcm24", true}, TCase{"pcm16", true}, TCase{"float", false}}) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(RunCli({"limit", Path("in.wav"), Path("file.wav"), "--gain", "4", "--format",
                      c.format, "-q"})
                  .exitCode,
              0);
    const std::string tool = Quoted(HG_CLI_PATH) + " limit " + Quoted(Path("in.wav")) +
                             " - --gain 4 -q --format " + c.format;
    ASSERT_EQ(Shell(tool + " | ffmpeg -nostdin -loglevel error -i - -c:a pcm_f32le -y " +
                    Quoted(Path("ffmpeg.wav"))),
              0);
    ASSERT_EQ(
        Shell(tool + " | sox -V1 -t wav - -e signed-integer -b 32 " + Quoted(Path("sox.wav"))), 0);
    const TAudio file = ReadAudio(Path("file.wav"));
    EXPECT_EQ(ReadAudio(Path("ffmpeg.wav")).samples, file.samples);
    const TAudio sox = ReadAudio(Path("sox.wav"));
    if (c.exact) {
      EXPECT_EQ(sox.samples, file.samples);
    } else {
      ASSERT_EQ(sox.samples.size(), file.samples.size());
      for (size_t i = 0; i < file.samples.size(); ++i) {
        ASSERT_NEAR(sox.samples[i], file.samples[i], 1e-7) << "sample " << i;
      }
    }
    EXPECT_EQ(
        Capture(
            tool +
            " 2>/dev/null | ffprobe -v error -show_entries stream=channel_layout -of csv=p=0 -"),
        "5.1(side)\n");
  }
}

}  // namespace
