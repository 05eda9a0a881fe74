// SPDX-License-Identifier: MIT
// Bad input: every case ends with a one-line message naming the problem, a non-zero exit
// status, no output file (temporary or final) and the input untouched.
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "CliTestSupport.h"

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// A 16-bit PCM WAV file of ten silent frames with any channel count in its header,
// also counts no audio library would write.
std::string WavBytes(uint16_t channels) {
  const auto le = [](uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
  };
  const uint32_t rate = 44100, blockAlign = 2u * channels;
  const std::string data(10u * blockAlign, '\0');
  const std::string body = "WAVEfmt " + le(16, 4) + le(1, 2) + le(channels, 2) + le(rate, 4) +
                           le(rate * blockAlign, 4) + le(blockAlign, 2) + le(16, 2) + "data" +
                           le(uint32_t(data.size()), 4) + data;
  return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

class BadInput : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    TAudio input{44100, 2, kFloatWav, TestSignal(20000, 2, 3)};
    WriteAudio(Path("in.wav"), input);
    inputBytes_ = ReadFileBytes(Path("in.wav"));
  }

  // Runs the program and checks the failure: status, one line naming the problem, and
  // nothing but the expected entries left in the folder.
  void ExpectFailure(const std::vector<std::string>& arguments, int status,
                     const std::string& message, const std::vector<std::string>& entries,
                     const TRunOptions& options = {}) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const TRunResult run = RunCli(arguments, options);
    EXPECT_EQ(run.exitCode, status) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("harrowgleam: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(Entries(), entries);
    EXPECT_EQ(ReadFileBytes(Path("in.wav")), inputBytes_) << "the input was modified";
  }

  std::string inputBytes_;
};

TEST_F(BadInput, MalformedOrOutOfRangeOptions) {
  const std::vector<std::string> only = {"in.wav"};
  struct TCase {
    std::vector<std::string> options;
    const char* message;
  };
  const TCase cases[] = {
      {{"--gain", "25"}, "--gain 25 is out of range (-60 to 24)"},
      {{"--gain", "-60.5"}, "out of range"},
      {{"--gain", "3dB"}, "--gain needs a number, not '3dB'"},
      {{"--gain", ""}, "--gain needs a number"},
      {{"--gain", " 3"}, "needs a number"},
      {{"--gain", "nan"}, "needs a number"},
      {{"--gain", "inf"}, "needs a number"},
      {{"--gain", "1e999"}, "needs a number"},
      {{"--ceiling", "0.5"}, "--ceiling 0.5 is out of range (-18 to 0)"},
      {{"--ceiling=-19"}, "out of range"},
      {{"--softness", "6"}, "--softness 6 is out of range (-5 to 5)"},
      {{"--softness", "1.5"}, "--softness needs a whole number"},
      {{"--block", "0"}, "--block 0 is out of range"},
      {{"--block", "99999999999999999999"}, "--block needs a whole number"},
      {{"--format", "mp4"}, "unknown --format word 'mp4'"},
      {{"--quality", "1.5"}, "--quality 1.5 is out of range (0 to 1)"},
      {{"--quality", "best"}, "--quality needs a number, not 'best'"},
      {{"--gain", "++3"}, "--gain needs a number, not '++3'"},
      {{"--loud"}, "unknown option '--loud'"},
      {{"--gain"}, "--gain needs a value"},
      {{"extra.wav"}, "limit takes one input and one output file, not 3 paths"},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> arguments = {"limit", Path("in.wav"), Path("out.wav")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ExpectFailure(arguments, 2, c.message, only);
  }
  ExpectFailure({}, 2, "no command given", only);
  ExpectFailure({"limit", Path("in.wav")}, 2, "limit needs an input and an output file", only);
  ExpectFailure({"mangle"}, 2, "unknown command 'mangle'", only);
  // Known words in a combination the file cannot be written in: found on opening.
  ExpectFailure({"limit", Path("in.wav"), Path("out.flac"), "--format", "flac,float"}, 1,
                "cannot write FLAC float with 2 channels at 44100 Hz", only);
}

TEST_F(BadInput, InputThatCannotBeRead) {
  WriteFileBytes(Path("notes.txt"), "these are not samples\n");
  mkdir(Path("folder.wav").c_str(), 0755);
  TAudio slow{4, 1, kFloatWav, std::vector<float>(16, 0.25f)};
  WriteAudio(Path("slow.wav"), slow);
  WriteFileBytes(Path("none.wav"), WavBytes(0));
  WriteFileBytes(Path("many.wav"), WavBytes(2000));
  const std::vector<std::string> present = {"folder.wav", "in.wav",    "many.wav",
                                            "none.wav",   "notes.txt", "slow.wav"};
  ExpectFailure({"limit", Path("missing.wav"), Path("out.wav")}, 1,
                "cannot read '" + Path("missing.wav") + "': No such file or directory", present);
  ExpectFailure({"limit", Path("notes.txt"), Path("out.wav")}, 1,
                "not an audio file in a known format", present);
  ExpectFailure({"limit", Path("folder.wav"), Path("out.wav")}, 1, "it is a folder", present);
  ExpectFailure({"limit", Path("slow.wav"), Path("out.wav")}, 1,
                "has a sample rate of 4 Hz; the limiter serves 8 to", present);
  ExpectFailure({"limit", Path("none.wav"), Path("out.wav")}, 1, "Channel count is zero", present);
  ExpectFailure({"limit", Path("many.wav"), Path("out.wav")}, 1, "Too many channels", present);
}

// A WAV file whose data chunk declares a size other than that of the samples after it.
// libsndfile reads a declared size of 0 as an empty file, and 0xFFFFFFFF (a stream's
// header) as "up to the end".
TEST_F(BadInput, WavDataSizeFieldOfZero) {
  const auto le = [](uint32_t value) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += static_cast<char>((value >> (8 * i)) & 0xFF);
    return text;
  };
  const std::vector<float> samples = TestSignal(3 * 44100, 1, 4);
  std::string data;
  for (const float x : samples) {
    const int16_t code = int16_t(std::lround(x * 32767.0f));
    data += static_cast<char>(code & 0xFF);
    data += static_cast<char>((code >> 8) & 0xFF);
  }
  const std::string format = std::string("fmt ") + le(16) + std::string("\x01\x00\x01\x00", 4) +
                             le(44100) + le(88200) + std::string("\x02\x00\x10\x00", 4);
  struct TCase {
    const char* name;
    uint32_t declared;
    bool withData;
    int64_t frames;  // of the output, -1 when refused
  };
  const TCase cases[] = {
      {"zero.wav", 0, true, -1},
      {"empty.wav", 0, false, 0},
      {"stream.wav", 0xFFFFFFFFu, true, 3 * 44100},
      {"right.wav", uint32_t(data.size()), true, 3 * 44100},
  };
  std::vector<std::string> present = {"in.wav"};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = "WAVE" + format + "data" + le(c.declared) + (c.withData ? data : "");
    WriteFileBytes(Path(c.name), "RIFF" + le(uint32_t(body.size())) + body);
    present.push_back(c.name);
    std::sort(present.begin(), present.end());
    if (c.frames < 0) {
      ExpectFailure(
          {"limit", Path(c.name), Path("out.wav")}, 1,
          "its data chunk declares 0 bytes, but " + std::to_string(data.size()) + " bytes follow",
          present);
      continue;
    }
    const TRunResult run = RunCli({"limit", Path(c.name), Path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadAudio(Path("out.wav")).Frames(), c.frames);
    unlink(Path("out.wav").c_str());
  }
}

// The output may not be the input under any name: the same path, another spelling of
// it, a symbolic link or a hard link to it.
TEST_F(BadInput, OutputThatWouldReplaceTheInput) {
  mkdir(Path("sub").c_str(), 0755);
  ASSERT_EQ(symlink(Path("in.wav").c_str(), Path("link.wav").c_str()), 0);
  ASSERT_EQ(link(Path("in.wav").c_str(), Path("hard.wav").c_str()), 0);
  const std::vector<std::string> present = {"hard.wav", "in.wav", "link.wav", "sub"};
  for (const std::string& out : {Path("in.wav"), folder_ + "/sub/../in.wav", folder_ + "//./in.wav",
                                 Path("link.wav"), Path("hard.wav")}) {
    ExpectFailure({"limit", Path("in.wav"), out}, 1, "is the input file", present);
  }
  ExpectFailure({"limit", Path("in.wav"), Path("out.wav"), "--plot", Path("in.wav")}, 1,
                "would replace the input or the output", present);
  ExpectFailure({"limit", Path("in.wav"), Path("out.wav"), "--plot", Path("out.wav")}, 1,
                "would replace the input or the output", present);
}

TEST_F(BadInput, OutputFolderThatCannotBeWritten) {
  WriteFileBytes(Path("plain"), "x");
  mkdir(Path("out.wav.d").c_str(), 0755);
  const std::vector<std::string> present = {"in.wav", "out.wav.d", "plain"};
  ExpectFailure({"limit", Path("in.wav"), Path("nowhere/out.wav")}, 1,
                "folder '" + Path("nowhere") + "': No such file or directory", present);
  ExpectFailure({"limit", Path("in.wav"), Path("plain/out.wav")}, 1, "is not a folder", present);
  ExpectFailure({"limit", Path("in.wav"), Path("out.wav.d")}, 1, "it is a folder", present);
  ExpectFailure({"limit", Path("in.wav"), Path("out.wav"), "--plot", Path("nowhere/p.svg")}, 1,
                "cannot write '" + Path("nowhere/p.svg") + "'", present);
  if (geteuid() != 0) {  // permissions do not stop the superuser
    mkdir(Path("locked").c_str(), 0555);
    ExpectFailure({"limit", Path("in.wav"), Path("locked/out.wav")}, 1, "Permission denied",
                  {"in.wav", "locked", "out.wav.d", "plain"});
  }
}

// A disk that fills up while writing (provoked by a file size limit, which fails writes
// the way a full disk does): the message names the output, no partial file is left, and
// an older file at the output path survives untouched.
TEST_F(BadInput, FullDiskLeavesNoPartialFile) {
  WriteFileBytes(Path("out.wav"), "previous contents");
  TRunOptions limited;
  limited.fileSizeLimit = 64 * 1024;  // the output needs 160 kB
  ExpectFailure({"limit", Path("in.wav"), Path("out.wav")}, 1,
                "cannot write '" + Path("out.wav") + "': File too large", {"in.wav", "out.wav"},
                limited);
  EXPECT_EQ(ReadFileBytes(Path("out.wav")), "previous contents");
  // Room for the audio but not for the plot written after it.
  TAudio small{8000, 1, kFloatWav, TestSignal(4000, 1, 5)};
  WriteAudio(Path("small.wav"), small);
  limited.fileSizeLimit = 20 * 1024;
  const TRunResult run =
      RunCli({"limit", Path("small.wav"), Path("s.wav"), "--plot", Path("s.svg")}, limited);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot write '" + Path("s.svg") + "'"), std::string::npos) << run.err;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in.wav", "out.wav", "small.wav"}));
}

// An interrupted run removes its temporary file, whichever of the usual signals ends it.
TEST_F(BadInput, InterruptLeavesNoPartialFile) {
  TAudio input{48000, 2, kFloatWav, TestSignal(48000 * 20, 2, 9)};
  WriteAudio(Path("long.wav"), input);
  for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signalNumber));
    // Interrupted once the temporary file exists.
    const TInterruptedRun run = InterruptCli(
        {"limit", Path("long.wav"), Path("out.wav"), "--block", "1", "-q"}, signalNumber,
        [&] {
          for (const std::string& name : Entries()) {
            if (name.rfind(".harrowgleam-", 0) == 0) return true;
          }
          return false;
        },
        5000);
    if (run.Finished()) {
      GTEST_SKIP() << "the run finished before it could be interrupted";
    }
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.KilledBy(signalNumber));
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.wav", "long.wav"}));
  }
}

}  // namespace

namespace {

// A terminal is no sound: as standard input of 'limit -' it is refused rather than waited
// on, and no audio is written to one, whether named '-' or by its path.
TEST_F(BadInput, TerminalsAreRefused) {
  const std::vector<std::string> only = {"in.wav"};
  TRunOptions input;
  input.stdinOnTerminal = true;
  ExpectFailure({"limit", "-", Path("out.wav")}, 1, "standard input is a terminal", only, input);
  TRunOptions output;
  output.stdoutOnTerminal = true;
  ExpectFailure({"limit", Path("in.wav"), "-", "--format", "au"}, 1,
                "standard output is a terminal", only, output);
  ExpectFailure({"limit", Path("in.wav"), "/dev/stdout", "--format", "au"}, 1, "it is a terminal",
                only, output);
}

// Out of memory after the output was begun (a block of a million frames on 64 channels
// needs about a gigabyte): one line, exit status 1, no temporary file left.
TEST_F(BadInput, OutOfMemoryEndsWithOneLineAndNoTemporaryFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's run-time does not run under an address-space limit";
#endif
  WriteAudio(Path("wide.wav"), TAudio{8000, 64, kFloatWav, TestSignal(100, 64, 5)});
  TRunOptions options;
  options.addressSpaceLimit = int64_t{700} << 20;
  const TRunResult run = RunCli(
      {"limit", Path("wide.wav"), Path("out.wav"), "--block", "1048576", "--no-loudness"}, options);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.err, "harrowgleam: out of memory\n");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"in.wav", "wide.wav"}));
}

}  // namespace
