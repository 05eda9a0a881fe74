// Loudness through the command-line tool: its figures against ffmpeg's ebur128 filter on
// the same files, --target-lufs on several kinds of material, its refusals, the true-peak
// warning, the JSON summary against the printed one, standard input and output.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "CliTestSupport.h"

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Runs a shell command line; its exit status.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// What ffmpeg's ebur128 filter measures for a file: integrated loudness (LUFS, to three
// decimals, from the last frame's metadata) and true peak (dBTP, from its summary).
struct TFfmpegLoudness {
  double integratedLufs = NAN;
  double truePeakDb = NAN;
};

TFfmpegLoudness FfmpegLoudness(const std::string& path, const std::string& scratch) {
  TFfmpegLoudness result;
  const std::string meta = scratch + ".meta", log = scratch + ".log";
  const int status = Shell("ffmpeg -nostdin -hide_banner -nostats -i " + Quoted(path) +
                           " -af ebur128=peak=true:metadata=1,ametadata=mode=print:file=" +
                           Quoted(meta) + " -f null - 2>" + Quoted(log));
  EXPECT_EQ(status, 0) << "ffmpeg failed on " << path << ":\n" << ReadFileBytes(log);
  std::istringstream lines(ReadFileBytes(meta));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("lavfi.r128.I=", 0) == 0) result.integratedLufs = std::strtod(line.c_str() + 13, nullptr);
  }
  const std::string summary = ReadFileBytes(log);
  const size_t peak = summary.rfind("Peak:");
  if (peak != std::string::npos) result.truePeakDb = std::strtod(summary.c_str() + peak + 5, nullptr);
  std::remove(meta.c_str());
  std::remove(log.c_str());
  return result;
}

// The number after a label of the summary ("  loudness out   -14.02 LUFS" -> -14.02).
double SummaryValue(const std::string& summary, const std::string& label) {
  const size_t at = summary.find("  " + label + " ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no '" << label << "' in the summary:\n" << summary;
    return NAN;
  }
  return std::strtod(summary.c_str() + at + label.size() + 2, nullptr);
}

// Material the tests use, each a few seconds long.
enum class TMaterial { Music, PinkNoise, ReferenceSine, SpeechLike };

const char* NameOf(TMaterial m) {
  switch (m) {
    case TMaterial::Music: return "music";
    case TMaterial::PinkNoise: return "pink noise";
    case TMaterial::ReferenceSine: return "1 kHz sine at -23 dBFS";
    case TMaterial::SpeechLike: return "speech-like bursts";
  }
  return "";
}

// Writes the material as a float WAV at path.
void WriteMaterial(TMaterial m, const std::string& path, const std::string& folder) {
  switch (m) {
    case TMaterial::Music: {
      // The tool's own demo signal: drums, bass and chords, 8 s at 48 kHz.
      ASSERT_EQ(RunCli({"demo", folder + "/demo", "-q"}).exitCode, 0);
      ASSERT_EQ(std::rename((folder + "/demo/demo-input.wav").c_str(), path.c_str()), 0);
      break;
    }
    case TMaterial::PinkNoise:
      ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                      "anoisesrc=color=pink:duration=6:sample_rate=44100:amplitude=0.25:seed=7 "
                      "-ac 2 -c:a pcm_f32le " + Quoted(path)), 0);
      break;
    case TMaterial::ReferenceSine:
      // EBU Tech 3341, case 1: stereo, 1 kHz, -23 dBFS in each channel, 20 s.
      WriteAudio(path, TAudio{48000, 2, kFloatWav,
                              [] {
                                std::vector<float> s(48000 * 20 * 2);
                                const double peak = std::pow(10.0, -23.0 / 20.0);
                                for (size_t n = 0; n < s.size() / 2; ++n) {
                                  s[2 * n] = s[2 * n + 1] =
                                      float(peak * std::sin(2.0 * M_PI * 1000.0 * n / 48000.0));
                                }
                                return s;
                              }()});
      break;
    case TMaterial::SpeechLike: {
      // Mono, 16 kHz: bursts of a gliding, harmonic tone with pauses, peaks near full scale.
      std::vector<float> s(16000 * 7);
      for (size_t n = 0; n < s.size(); ++n) {
        const double t = n / 16000.0;
        const double syllable = std::fmod(t, 0.35) < 0.22 ? std::sin(M_PI * std::fmod(t, 0.35) / 0.22) : 0.0;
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

class Loudness : public CliTest, public ::testing::WithParamInterface<TMaterial> {};

// The figures the tool prints are ffmpeg's figures for the same files: the input (at
// gain 0, the input file itself) and the limited output.
TEST_P(Loudness, FiguresAgreeWithFfmpeg) {
  const TMaterial material = GetParam();
  WriteMaterial(material, Path("in.wav"), folder);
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

// --target-lufs lands within 0.1 LU of each target, as ffmpeg measures the output, with
// the sample peaks under the ceiling; unreachable targets are refused without output.
TEST_P(Loudness, TargetIsMetOrRefused) {
  const TMaterial material = GetParam();
  WriteMaterial(material, Path("in.wav"), folder);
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
      // what it gives: too loud even at -12 dB, or too quiet at the loudest reachable.
      EXPECT_EQ(run.exitCode, 1);
      const bool tooLoud = run.err.find("the quietest, at gain -12.00 dB, is ") != std::string::npos;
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
    const double chosen = SummaryValue(run.out, "target") ;
    EXPECT_DOUBLE_EQ(chosen, target);
    EXPECT_NEAR(FfmpegLoudness(out, Path("ff")).integratedLufs, target, 0.1) << run.out;
    EXPECT_NEAR(SummaryValue(run.out, "loudness out"), target, 0.1) << run.out;
    const TAudio limited = ReadAudio(out);
    float peak = 0.0f;
    for (float s : limited.samples) peak = std::max(peak, std::fabs(s));
    EXPECT_LE(peak, std::pow(10.0f, -1.0f / 20.0f));
    EXPECT_NE(run.out.find(" passes"), std::string::npos) << run.out;
  }
  EXPECT_LE(refused, 1) << "most targets are within reach of every material";
}

INSTANTIATE_TEST_SUITE_P(Cli, Loudness,
                         ::testing::Values(TMaterial::Music, TMaterial::PinkNoise,
                                           TMaterial::ReferenceSine, TMaterial::SpeechLike),
                         [](const auto& info) {
                           std::string name = NameOf(info.param);
                           for (char& c : name) if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// The chosen gain, given back with --gain, gives the same file: it lies on the grid the
// summary prints it with.
TEST_F(CliTest, ChosenGainReproducesTheOutput) {
  WriteMaterial(TMaterial::PinkNoise, Path("in.wav"), folder);
  const TRunResult run = RunCli({"limit", Path("in.wav"), Path("a.wav"), "--target-lufs", "-12"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const size_t at = run.out.find("gain ", run.out.find("  target"));
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string gain = run.out.substr(at + 5, run.out.find(' ', at + 5) - at - 5);
  ASSERT_EQ(RunCli({"limit", Path("in.wav"), Path("b.wav"), "--gain", gain, "-q"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(Path("a.wav")), ReadFileBytes(Path("b.wav")));
}

TEST_F(CliTest, TargetRefusesSilenceShortFilesAndAnUnreachableTarget) {
  WriteAudio(Path("silence.wav"), TAudio{48000, 2, kFloatWav, std::vector<float>(48000 * 2 * 2)});
  WriteAudio(Path("short.wav"), TAudio{48000, 1, kFloatWav, Sine(48000 * 3 / 10, 1, 48000, 440.0, 0.5)});
  WriteAudio(Path("quiet.wav"), TAudio{48000, 1, kFloatWav, Sine(48000 * 2, 1, 48000, 440.0, 0.001)});
  struct TCase { const char* file; const char* target; const char* message; };
  for (const TCase& c : {TCase{"silence.wav", "-14", "is silent"},
                         TCase{"short.wav", "-14", "needs at least 0.4 s"},
                         // -60 dBFS sine: even +24 dB leaves it near -39 LUFS.
                         TCase{"quiet.wav", "-14", "cannot be reached"},
                         // A full-scale sine at -12 dB is still louder than -70 LUFS.
                         TCase{"short.wav", "-70", "needs at least 0.4 s"}}) {
    SCOPED_TRACE(c.file);
    const TRunResult run = RunCli({"limit", Path(c.file), Path("out.wav"), "--target-lufs", c.target});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    struct stat info;
    EXPECT_NE(stat(Path("out.wav").c_str(), &info), 0);
  }
  const TRunResult loud = RunCli({"limit", Path("quiet.wav"), Path("out.wav"), "--target-lufs",
                                  "-70", "--gain", "3"});
  EXPECT_EQ(loud.exitCode, 2) << "--gain and --target-lufs together";
}

// Sample peaks at the ceiling can hide higher peaks between the samples: the summary
// says by how much and which ceiling would keep the true peak under; never "dBTP" for
// the ceiling. A sine at a quarter of the rate, phase-shifted, shows it clearly.
TEST_F(CliTest, TruePeakOverTheCeilingIsReported) {
  std::vector<float> s(48000 * 3);
  for (size_t n = 0; n < s.size(); ++n) s[n] = float(0.9 * std::sin(M_PI / 2.0 * n + M_PI / 4.0));
  WriteAudio(Path("in.wav"), TAudio{48000, 1, kFloatWav, s});
  const TRunResult run = RunCli({"limit", Path("in.wav"), Path("out.wav"), "--gain", "6", "--ceiling", "-1"});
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
  EXPECT_EQ(run.out.find("dBTP", run.out.find("settings")) , run.out.find("dBTP"));
  EXPECT_EQ(run.out.find("ceiling -1.00 dBTP"), std::string::npos);
  // At the suggested ceiling the true peak is under the ceiling first asked for (the
  // warning stays, now against the lower ceiling).
  char ceiling[32];
  std::snprintf(ceiling, sizeof ceiling, "%.1f", suggested);
  const TRunResult again = RunCli({"limit", Path("in.wav"), Path("out2.wav"), "--gain", "6",
                                   "--ceiling", ceiling});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_LE(SummaryValue(again.out, "true peak out"), -1.0);
  // A signal whose true peak stays under the ceiling gets no warning.
  const TRunResult quiet = RunCli({"limit", Path("in.wav"), Path("out3.wav"), "--gain", "-6"});
  EXPECT_EQ(quiet.out.find("warning"), std::string::npos) << quiet.out;
}

// --json prints one object that Python's json module parses, whose figures are the
// printed summary's.
TEST_F(CliTest, JsonSummaryParsesAndEqualsThePrintedFigures) {
  WriteMaterial(TMaterial::PinkNoise, Path("in.wav"), folder);
  const TRunResult text = RunCli({"limit", Path("in.wav"), Path("a.wav"), "--target-lufs", "-16",
                                  "--ceiling", "-1.5"});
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

// The plot shows the short-term loudness of the input and the output.
TEST_F(CliTest, PlotHasShortTermLoudnessCurves) {
  WriteMaterial(TMaterial::Music, Path("in.wav"), folder);
  ASSERT_EQ(RunCli({"limit", Path("in.wav"), Path("out.wav"), "--gain", "8", "--plot",
                    Path("p.svg"), "-q"}).exitCode, 0);
  const std::string svg = ReadFileBytes(Path("p.svg"));
  EXPECT_NE(svg.find("loudness (LUFS)"), std::string::npos);
  EXPECT_NE(svg.find("short-term loudness (3 s)"), std::string::npos);
  size_t curves = 0;
  for (size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++curves;
  EXPECT_EQ(curves, 2u);
  ASSERT_EQ(RunCli({"limit", Path("in.wav"), Path("out.wav"), "--no-loudness", "--plot",
                    Path("q.svg"), "-q"}).exitCode, 0);
  EXPECT_NE(ReadFileBytes(Path("q.svg")).find("short-term loudness: not measured"), std::string::npos);
}

// A WAV through a pipe into standard input gives the samples the file path gives; and
// standard output carries a streamable format, the same samples again.
TEST_F(CliTest, PipesGiveTheSamplesOfTheFilePath) {
  WriteAudio(Path("in.wav"), TAudio{44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, TestSignal(44100 * 2, 2, 3)});
  ASSERT_EQ(RunCli({"limit", Path("in.wav"), Path("file.wav"), "--gain", "5", "-q"}).exitCode, 0);
  const std::string cli = HG_CLI_PATH;
  ASSERT_EQ(Shell("cat " + Quoted(Path("in.wav")) + " | " + Quoted(cli) + " limit - " +
                  Quoted(Path("piped.wav")) + " --gain 5 -q"),
            0);
  EXPECT_EQ(ReadAudio(Path("piped.wav")).samples, ReadAudio(Path("file.wav")).samples);
  EXPECT_EQ(ReadFileBytes(Path("piped.wav")), ReadFileBytes(Path("file.wav")));

  ASSERT_EQ(Shell("cat " + Quoted(Path("in.wav")) + " | " + Quoted(cli) +
                  " limit - - --gain 5 --format au 2>" + Quoted(Path("err.txt")) + " | cat > " +
                  Quoted(Path("piped.au"))),
            0) << ReadFileBytes(Path("err.txt"));
  EXPECT_EQ(ReadAudio(Path("piped.au")).samples, ReadAudio(Path("file.wav")).samples);
  // The summary went to standard error, not into the audio.
  EXPECT_NE(ReadFileBytes(Path("err.txt")).find("loudness out"), std::string::npos);

  // ffmpeg's WAV on a pipe (no length in its header) into FLAC by OUT's name.
  ASSERT_EQ(Shell("ffmpeg -nostdin -loglevel error -i " + Quoted(Path("in.wav")) +
                  " -c:a pcm_s24le -f wav - | " + Quoted(cli) + " limit - " +
                  Quoted(Path("out.flac")) + " --gain 5 -q"),
            0);
  const TAudio flac = ReadAudio(Path("out.flac"));
  EXPECT_EQ(flac.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
  EXPECT_EQ(flac.samples, ReadAudio(Path("file.wav")).samples);

  // A container that cannot go to a pipe is refused clearly.
  const TRunResult refused = RunCli({"limit", Path("in.wav"), "-"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("standard output"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
}

}  // namespace
