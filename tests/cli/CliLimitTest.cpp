// SPDX-License-Identifier: MIT
// The limit command on good input: alignment, length, bit-exact identity at 0 dB / 0 dB,
// limiting to the ceiling, safe integer output, the summary and the progress bar.
#include <cmath>
#include <ostream>
#include <string>

#include "CliTestSupport.h"
#include "SameBits.h"

namespace {

using hgtest::SameBits;

struct TIdentityCase {
  int channels;
  int rate;
  int64_t frames;
  int block;
  int format;
};

class LimitIdentity : public CliTest, public ::testing::WithParamInterface<TIdentityCase> {};

// Names and printed values that say the case, the same at every discovery (the default
// prints the case's bytes, a pointer and padding among them).
std::string FormatName(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
      return "float";
    case SF_FORMAT_PCM_16:
      return "pcm16";
    case SF_FORMAT_PCM_24:
      return "pcm24";
    case SF_FORMAT_PCM_U8:
      return "pcmu8";
    default:
      return "format" + std::to_string(format);
  }
}

std::string Describe(const TIdentityCase& c) {
  return std::to_string(c.channels) + "ch_" + std::to_string(c.rate) + "Hz_" +
         std::to_string(c.frames) + "frames_block" + std::to_string(c.block) + "_" +
         FormatName(c.format);
}
void PrintTo(const TIdentityCase& c, std::ostream* out) { *out << Describe(c); }
std::string IdentityName(const ::testing::TestParamInfo<TIdentityCase>& info) {
  return Describe(info.param);
}

// A decibel figure as a name's part: -0.5 -> m0p5, 6 -> 6.
std::string DbName(double db) {
  std::string text = std::to_string(db);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  for (char& ch : text) {
    if (ch == '-') ch = 'm';
    if (ch == '.') ch = 'p';
  }
  return text;
}

// At gain 0 dB and ceiling 0 dB, material within full scale leaves the tool unchanged
// and exactly as long as it came in: the latency is dropped and the tail drained.
TEST_P(LimitIdentity, OutputEqualsInputSampleForSample) {
  const TIdentityCase& c = GetParam();
  TAudio input{c.rate, c.channels, c.format, TestSignal(c.frames, c.channels, 7)};
  WriteAudio(Path("in.wav"), input);
  const TAudio stored = ReadAudio(Path("in.wav"));  // as quantised by the file's type
  const std::string inputBytes = ReadFileBytes(Path("in.wav"));

  const TRunResult run =
      RunCli({"limit", Path("in.wav"), Path("out.wav"), "--block", std::to_string(c.block)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");  // not a terminal: no progress bar

  const TAudio output = ReadAudio(Path("out.wav"));
  EXPECT_EQ(output.format, c.format);
  EXPECT_EQ(output.rate, c.rate);
  EXPECT_EQ(output.channels, c.channels);
  ASSERT_EQ(output.Frames(), c.frames);
  EXPECT_TRUE(SameBits(output.samples, stored.samples));
  EXPECT_EQ(ReadFileBytes(Path("in.wav")), inputBytes) << "the input was modified";
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
INSTANTIATE_TEST_SUITE_P(
    Cli, LimitIdentity,
    ::testing::Values(TIdentityCase{1, 44100, 30000, 4096, kFloatWav},  // longer than the latency
                      TIdentityCase{2, 44100, 30000, 4096, kFloatWav},
                      TIdentityCase{1, 96000, 50000, 4096, kFloatWav},
                      TIdentityCase{2, 96000, 50000, 333,
                                    kFloatWav},  // blocks not dividing anything
                      TIdentityCase{2, 44100, 1000, 4096, kFloatWav},  // shorter than the latency
                      TIdentityCase{1, 44100, 5511, 4096, kFloatWav},  // exactly the latency
                      TIdentityCase{1, 44100, 5512, 1, kFloatWav},  // one more, one frame per call
                      TIdentityCase{2, 48000, 0, 4096, kFloatWav},  // empty file
                      TIdentityCase{1, 8, 40, 3, kFloatWav},        // lowest rate: no latency
                      TIdentityCase{2, 44100, 20000, 4096, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                      TIdentityCase{3, 48000, 20000, 4096, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                      TIdentityCase{1, 44100, 20000, 4096, SF_FORMAT_WAV | SF_FORMAT_PCM_U8}),
    IdentityName);

// Which sample types pass bit for bit at 0 dB / 0 dB: all whose samples a 32-bit float
// holds exactly. 32-bit integers and doubles come out rounded to float (24 significant
// bits), as the limiter works in float.
TEST_F(CliTest, SampleTypesThatPassBitForBit) {
  struct TCase {
    const char* name;
    int format;
    bool exact;
  };
  const TCase cases[] = {
      {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, true},
      {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, true},
      {"16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
      {"24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
      {"16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
      {"24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true},
      {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, true},
      {"alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, true},
      {"float.wav", kFloatWav, true},
      {"32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, false},
      {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Samples with more than 24 significant bits, so that 32-bit and double show it.
    std::vector<double> samples(20000);
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i] = 0.9 * std::sin(0.0123 * double(i)) + 1e-9 * double(i % 7);
    }
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = c.format;
    SNDFILE* file = sf_open(Path(c.name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_write_double(file, samples.data(), sf_count_t(samples.size())),
              sf_count_t(samples.size()));
    ASSERT_EQ(sf_close(file), 0);
    const std::string out = Path(std::string("out-") + c.name);
    const TRunResult run = RunCli({"limit", Path(c.name), out, "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto read = [](const std::string& path) {
      SF_INFO readInfo{};
      SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &readInfo);
      std::vector<double> values(size_t(readInfo.frames));
      EXPECT_EQ(sf_read_double(sound, values.data(), readInfo.frames), readInfo.frames);
      sf_close(sound);
      return values;
    };
    const std::vector<double> stored = read(Path(c.name));
    const std::vector<double> limited = read(out);
    ASSERT_EQ(limited.size(), stored.size());
    size_t same = 0, asFloat = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
      same += limited[i] == stored[i];
      asFloat += limited[i] == double(float(stored[i]));
    }
    EXPECT_EQ(asFloat, stored.size()) << "every sample is the input rounded to float";
    if (c.exact) {
      EXPECT_EQ(same, stored.size());
    } else {
      EXPECT_LT(same, stored.size() / 2) << "most samples need more than a float holds";
    }
  }
}

// Every container keeps its format and the exact length through the tool.
TEST_F(CliTest, OtherContainersKeepFormatAndLength) {
  struct TCase {
    const char* name;
    int format;
  };
  for (const TCase& c : {TCase{"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                         TCase{"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
                         TCase{"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
    SCOPED_TRACE(c.name);
    TAudio input{44100, 2, c.format, Sine(22050, 2, 44100, 440.0, 0.5)};
    WriteAudio(Path(c.name), input);
    const std::string out = Path(std::string("out-") + c.name);
    const TRunResult run = RunCli({"limit", Path(c.name), out, "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const TAudio stored = ReadAudio(Path(c.name));
    const TAudio output = ReadAudio(out);
    EXPECT_EQ(output.format, c.format);
    EXPECT_EQ(output.Frames(), stored.Frames());
    if ((c.format & SF_FORMAT_SUBMASK) != SF_FORMAT_VORBIS) {
      EXPECT_EQ(output.samples, stored.samples);
    }
  }
}

struct TSineCase {
  double gainDb;
  double ceilingDb;
  int softness;
};

class LimitSine : public CliTest, public ::testing::WithParamInterface<TSineCase> {};

std::string Describe(const TSineCase& c) {
  return "gain" + DbName(c.gainDb) + "_ceiling" + DbName(c.ceilingDb) + "_softness" +
         DbName(c.softness);
}
void PrintTo(const TSineCase& c, std::ostream* out) { *out << Describe(c); }
std::string SineName(const ::testing::TestParamInfo<TSineCase>& info) {
  return Describe(info.param);
}

// A sine 12 dB above full scale comes out with its peak at the ceiling, and the summary
// reports the peaks and the reduction.
TEST_P(LimitSine, PeakLandsOnTheCeiling) {
  const TSineCase& c = GetParam();
  const double peak = std::pow(10.0, 12.0 / 20.0);
  TAudio input{44100, 2, kFloatWav, Sine(44100, 2, 44100, 1000.0, peak)};
  WriteAudio(Path("hot.wav"), input);
  const TRunResult run = RunCli(
      {"limit", Path("hot.wav"), Path("out.wav"), "--gain", std::to_string(c.gainDb),
       "--ceiling=" + std::to_string(c.ceilingDb), "--softness", std::to_string(c.softness)});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const TAudio output = ReadAudio(Path("out.wav"));
  ASSERT_EQ(output.Frames(), 44100);
  const float ceiling = float(std::pow(10.0, c.ceilingDb / 20.0));
  float outPeak = 0.0f;
  for (size_t i = 0; i < output.samples.size(); ++i) {
    outPeak = std::max(outPeak, std::fabs(output.samples[i]));
    ASSERT_FALSE(output.samples[i] * input.samples[i] < 0.0f) << "sign changed at " << i;
  }
  EXPECT_LE(outPeak, ceiling);
  EXPECT_GE(outPeak, ceiling * 0.9999f);
  EXPECT_NEAR(SummaryValue(run.out, "input peak"), 12.0, 0.01);
  EXPECT_NEAR(SummaryValue(run.out, "output peak"), c.ceilingDb, 0.01);
  EXPECT_NEAR(SummaryValue(run.out, "max reduction"), 12.0 + c.gainDb, 0.01);
  EXPECT_NEAR(SummaryValue(run.out, "reduced"), 12.0 + c.gainDb > 0.0 ? 100.0 : 0.0, 0.1);
  EXPECT_GT(SummaryValue(run.out, "speed"), 0.0);
  EXPECT_NEAR(SummaryValue(run.out, "duration"), 1.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cli, LimitSine,
                         ::testing::Values(TSineCase{0.0, 0.0, 0}, TSineCase{0.0, -3.0, -5},
                                           TSineCase{6.0, -18.0, 5}, TSineCase{-12.0, -0.5, 0}),
                         SineName);

// An infinite sample, or a level that overflows, silences its own half-wave and nothing
// else: a stereo 100 Hz sine at 0.5 in a float file (half-waves of 40 samples) comes out
// scaled by the input gain everywhere but there, without a NaN, the drained tail included.
TEST_F(CliTest, InfiniteSampleSilencesItsHalfWaveOnly) {
  constexpr int kRate = 8000;
  constexpr int64_t kFrames = 4000;
  constexpr int64_t kHalf = 40;
  const float inf = INFINITY;
  const struct {
    const char* what;
    double gainDb;
    int channel;
    int64_t at;
    float value;
  } cases[] = {
      {"+inf on the left", 0.0, 0, 1207, inf},
      {"-inf on the right, first sample", 0.0, 1, 0, -inf},
      {"-inf in the last half-wave", 0.0, 0, kFrames - 3, -inf},
      {"FLT_MAX at +6 dB", 6.0, 0, 2087, 3.40282347e38f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TAudio input{kRate, 2, kFloatWav, std::vector<float>(size_t(kFrames) * 2)};
    for (int64_t i = 0; i < kFrames; ++i) {
      const float x = float(0.5 * std::sin(2.0 * M_PI * (double(i) + 0.5) / 80.0));
      input.samples[size_t(i) * 2] = x;
      input.samples[size_t(i) * 2 + 1] = -x;
    }
    input.samples[size_t(c.at) * 2 + size_t(c.channel)] = c.value;
    WriteAudio(Path("in.wav"), input);
    const TRunResult run = RunCli({"limit", Path("in.wav"), Path("out.wav"), "--gain",
                                   std::to_string(c.gainDb), "--block", "300"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TAudio output = ReadAudio(Path("out.wav"));
    ASSERT_EQ(output.Frames(), kFrames);
    const float gain = float(std::pow(10.0, c.gainDb / 20.0));
    const int64_t first = c.at - c.at % kHalf;
    std::vector<float> expected(input.samples.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      const int64_t i = int64_t(k / 2);
      const bool silenced = int(k % 2) == c.channel && i >= first && i < first + kHalf;
      expected[k] = silenced ? 0.0f : input.samples[k] * gain;
    }
    EXPECT_TRUE(SameBits(output.samples, expected));
    EXPECT_NEAR(SummaryValue(run.out, "reduced"), 1.0, 0.01);
  }
}

// Integer output of limited float material is clipped at the largest code, never
// wrapped to the opposite sign.
TEST_F(CliTest, IntegerOutputClipsAtFullScaleAndNeverWraps) {
  const double peak = std::pow(10.0, 12.0 / 20.0);
  TAudio input{48000, 1, kFloatWav, Sine(48000, 1, 48000, 997.0, peak)};
  WriteAudio(Path("hot.wav"), input);
  const TRunResult run = RunCli({"limit", Path("hot.wav"), Path("out.wav"), "--format", "pcm16"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadAudio(Path("out.wav")).format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const std::vector<int> codes = ReadIntegers(Path("out.wav"));
  ASSERT_EQ(codes.size(), input.samples.size());
  int largest = 0;
  for (size_t i = 0; i < codes.size(); ++i) {
    const int code = codes[i] >> 16;
    largest = std::max(largest, code);
    ASSERT_FALSE(code != 0 && (code > 0) != (input.samples[i] > 0.0f)) << "wrapped at " << i;
  }
  EXPECT_EQ(largest, 32767);
}

struct TQuantizeCase {
  const char* format;
  int bits;
  double ceilingDb;
  bool dither = false;  // --dither tpdf
};

class LimitQuantize : public CliTest, public ::testing::WithParamInterface<TQuantizeCase> {};

std::string Describe(const TQuantizeCase& c) {
  return std::string(c.format) + "_ceiling" + DbName(c.ceilingDb) + (c.dither ? "_dither" : "");
}
void PrintTo(const TQuantizeCase& c, std::ostream* out) { *out << Describe(c); }
std::string QuantizeName(const ::testing::TestParamInfo<TQuantizeCase>& info) {
  return Describe(info.param);
}

// Integer output never exceeds the ceiling's code: a sample the limiter held at the
// ceiling is rounded toward zero where the nearest code lies above it. The peak still
// reaches that code. With TPDF dither the same holds; the codes differ from the plain
// rounding, and the same run gives the same bytes again.
TEST_P(LimitQuantize, NoCodeAboveTheCeiling) {
  const TQuantizeCase& c = GetParam();
  const double peak = std::pow(10.0, 12.0 / 20.0);
  TAudio input{48000, 1, kFloatWav, Sine(48000, 1, 48000, 997.0, peak)};
  WriteAudio(Path("hot.wav"), input);
  std::vector<std::string> arguments = {"limit",
                                        Path("hot.wav"),
                                        Path("out.wav"),
                                        "--format",
                                        c.format,
                                        "--ceiling",
                                        std::to_string(c.ceilingDb),
                                        "-q"};
  if (c.dither) {
    const std::vector<std::string> plain = arguments;
    arguments.insert(arguments.end(), {"--dither", "tpdf"});
    ASSERT_EQ(RunCli(arguments).exitCode, 0);
    const std::string first = ReadFileBytes(Path("out.wav"));
    ASSERT_EQ(RunCli(plain).exitCode, 0);
    EXPECT_NE(ReadFileBytes(Path("out.wav")), first) << "the dither changed nothing";
    ASSERT_EQ(RunCli(arguments).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(Path("out.wav")), first) << "the dither is not reproducible";
  }
  const TRunResult run = RunCli(arguments);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const double scale = std::ldexp(1.0, c.bits - 1);
  const float ceiling = float(std::pow(10.0, c.ceilingDb / 20.0));
  const int64_t ceilingCode = int64_t(std::floor(double(ceiling) * scale));
  int64_t highest = 0, lowest = 0;
  for (const int value : ReadIntegers(Path("out.wav"))) {
    highest = std::max<int64_t>(highest, int64_t(value) >> (32 - c.bits));
    lowest = std::min<int64_t>(lowest, int64_t(value) >> (32 - c.bits));
  }
  // Full scale holds one code more below zero than above it.
  EXPECT_LE(highest, std::min<int64_t>(ceilingCode, int64_t(scale) - 1));
  EXPECT_GE(lowest, -ceilingCode);
  EXPECT_GE(highest, std::min<int64_t>(ceilingCode, int64_t(scale) - 1) - 1);
  EXPECT_LE(lowest, 1 - ceilingCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, LimitQuantize,
    ::testing::Values(TQuantizeCase{"pcm8", 8, -0.5}, TQuantizeCase{"pcm8", 8, -0.1},
                      TQuantizeCase{"pcm16", 16, -1.0}, TQuantizeCase{"pcm16", 16, -0.3},
                      TQuantizeCase{"pcm24", 24, -3.0}, TQuantizeCase{"pcm16", 16, 0.0},
                      TQuantizeCase{"pcm8", 8, -0.1, true}, TQuantizeCase{"pcm16", 16, -1.0, true},
                      TQuantizeCase{"pcm24", 24, 0.0, true}),
    QuantizeName);

// The container can change too; an unnamed sample type falls back to one it holds.
TEST_F(CliTest, FormatWordsChooseContainerAndType) {
  TAudio input{44100, 1, kFloatWav, Sine(4410, 1, 44100, 440.0, 0.5)};
  WriteAudio(Path("in.wav"), input);
  struct TCase {
    const char* words;
    const char* name;
    int format;
  };
  for (const TCase& c : {TCase{"flac", "o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                         TCase{"aiff,pcm16", "o.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                         TCase{"double", "o.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE}}) {
    SCOPED_TRACE(c.words);
    const TRunResult run = RunCli({"limit", Path("in.wav"), Path(c.name), "--format", c.words});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TAudio output = ReadAudio(Path(c.name));
    EXPECT_EQ(output.format, c.format);
    EXPECT_EQ(output.Frames(), 4410);
  }
}

// The progress bar appears only on a terminal, only for a long file, never with --quiet.
TEST_F(CliTest, ProgressBarOnlyOnATerminal) {
  TAudio input{8000, 1, kFloatWav, Sine(8000 * 6, 1, 8000, 100.0, 0.5)};
  WriteAudio(Path("long.wav"), input);
  TRunOptions terminal;
  terminal.stderrOnTerminal = true;
  const TRunResult shown = RunCli({"limit", Path("long.wav"), Path("a.wav")}, terminal);
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_NE(shown.err.find("100%"), std::string::npos) << shown.err;
  const TRunResult quiet = RunCli({"limit", Path("long.wav"), Path("b.wav"), "--quiet"}, terminal);
  ASSERT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, "");
  const TRunResult piped = RunCli({"limit", Path("long.wav"), Path("c.wav")});
  ASSERT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.err, "");
}

// Without a terminal (a log), a line with the percentage every --progress seconds, rising,
// and a last one at 100 %; none for a short file.
TEST_F(CliTest, ProgressLinesInALog) {
  WriteAudio(Path("long.wav"), TAudio{8000, 1, kFloatWav, Sine(8000 * 30, 1, 8000, 100.0, 0.5)});
  WriteAudio(Path("short.wav"), TAudio{8000, 1, kFloatWav, Sine(8000 * 4, 1, 8000, 100.0, 0.5)});
  const TRunResult logged = RunCli({"limit", Path("long.wav"), Path("a.wav"), "--progress",
                                    "0.000001", "--block", "64", "--no-loudness"});
  ASSERT_EQ(logged.exitCode, 0) << logged.err;
  const std::string prefix = "harrowgleam: " + Path("long.wav") + ": ";
  int last = -1, lines = 0;
  for (size_t at = 0; (at = logged.err.find(prefix, at)) != std::string::npos;
       at += prefix.size()) {
    const int percent = std::atoi(logged.err.c_str() + at + prefix.size());
    EXPECT_GE(percent, last);
    last = percent;
    ++lines;
  }
  EXPECT_GT(lines, 1) << logged.err;
  EXPECT_EQ(last, 100) << logged.err;
  EXPECT_EQ(logged.err.find('\r'), std::string::npos) << "a bar in a log";
  const TRunResult brief =
      RunCli({"limit", Path("short.wav"), Path("b.wav"), "--progress", "0.000001"});
  EXPECT_EQ(brief.err, "");
  const TRunResult off = RunCli({"limit", Path("long.wav"), Path("c.wav"), "--progress", "0"});
  EXPECT_EQ(off.err, "");
}

TEST_F(CliTest, HelpAndVersion) {
  const TRunResult help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("harrowgleam limit IN OUT"), std::string::npos);
  const TRunResult version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("harrowgleam ", 0), 0u) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '.'), 2) << version.out;
}

// The demo writes its input, the limited output and the plot, and prints the summary.
TEST_F(CliTest, DemoWritesInputOutputAndPlot) {
  const std::string folder = Path("demo/nested");
  const TRunResult run = RunCli({"demo", folder});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const TAudio input = ReadAudio(folder + "/demo-input.wav");
  const TAudio output = ReadAudio(folder + "/demo-output.wav");
  ASSERT_GT(input.Frames(), 0);
  EXPECT_EQ(output.Frames(), input.Frames());
  float inPeak = 0.0f, outPeak = 0.0f;
  for (float x : input.samples) inPeak = std::max(inPeak, std::fabs(x));
  for (float y : output.samples) outPeak = std::max(outPeak, std::fabs(y));
  EXPECT_GT(inPeak, 2.0f) << "the demo signal should peak well above full scale";
  EXPECT_LE(outPeak, 1.0f);
  EXPECT_GT(SummaryValue(run.out, "max reduction"), 6.0);
  EXPECT_NE(ReadFileBytes(folder + "/demo-plot.svg").find("</svg>"), std::string::npos);
}

}  // namespace
