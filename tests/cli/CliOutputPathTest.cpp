// SPDX-License-Identifier: MIT
// What sits at the output path: a FIFO, a device or standard output is streamed into
// (each made in the test's folder, never the system's /dev/stdout or /dev/null) and
// never renamed over; a symbolic link is followed and kept; a replaced file keeps its
// permissions; any name the folder can hold works.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <thread>

#include "CliTestSupport.h"

namespace {

constexpr int kPcm16Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Collects everything written into the FIFO at path while the object lives. The FIFO is
// held open for writing here too, so that neither side's open waits for the other and
// the reader sees the end only at Finish, also when the FIFO was replaced meanwhile.
class TFifoReader {
 public:
  explicit TFifoReader(const std::string& path) : holder_(open(path.c_str(), O_RDWR)) {
    const int fd = open(path.c_str(), O_RDONLY);
    reader_ = std::thread([this, fd] {
      char buffer[4096];
      ssize_t got = 0;
      while (fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0)
        bytes_.append(buffer, size_t(got));
      if (fd >= 0) close(fd);
    });
  }
  // Waits for the end of the data, once the writer is done.
  std::string Finish() {
    if (holder_ >= 0) close(holder_);
    reader_.join();
    return bytes_;
  }

 private:
  int holder_;
  std::string bytes_;
  std::thread reader_;
};

mode_t ModeOf(const std::string& path, bool followLinks = true) {
  struct stat info {};
  EXPECT_EQ(followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

class OutputPath : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    TAudio input{44100, 2, kPcm16Wav, TestSignal(30000, 2, 11)};
    WriteAudio(Path("in.wav"), input);
    stored_ = ReadAudio(Path("in.wav"));
  }

  // The bytes are a sound of the input's length and samples (at 0 dB nothing changes,
  // in a lossless format).
  void ExpectInputSound(const std::string& bytes, bool lossless) {
    WriteFileBytes(Path("received"), bytes);
    const TAudio got = ReadAudio(Path("received"));
    unlink(Path("received").c_str());
    EXPECT_EQ(got.channels, 2);
    if (lossless) {
      EXPECT_EQ(got.samples, stored_.samples);
    }
  }

  TAudio stored_;
};

// An output that is not a regular file is written into as a stream, in the formats
// written front to back (AU, FLAC, Ogg, and WAV with a streaming header), and stays what
// it was; the formats that need seeking are refused with a message before anything is
// sent.
TEST_F(OutputPath, StreamsAreWrittenIntoNeverReplaced) {
  struct TCase {
    const char* name;
    const char* kind;  // "fifo", "stdout", "device", "linked fifo"
    const char* format;
    const char* message;  // empty for success
  };
  const TCase cases[] = {
      {"FIFO, AU", "fifo", "au", ""},
      {"FIFO, FLAC", "fifo", "flac", ""},
      {"FIFO, Ogg Vorbis", "fifo", "ogg", ""},
      {"FIFO, WAV", "fifo", "wav", ""},
      {"FIFO, AIFF refused", "fifo", "aiff",
       "AIFF 16-bit cannot be written as a stream; choose --format wav, au, flac or ogg"},
      {"link to a FIFO", "linked fifo", "flac", ""},
      {"standard output, AU", "stdout", "au", ""},
      {"standard output, WAV", "stdout", "wav", ""},
      {"standard output, WAVE_FORMAT_EXTENSIBLE 24-bit", "stdout", "wav,pcm24", ""},
      {"standard output, Wave64 refused", "stdout", "w64", "cannot be written as a stream"},
      {"character device", "device", "flac", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string kind = c.kind;
    std::string out = Path("out");
    if (kind == "device") {
      if (geteuid() != 0) continue;  // only the superuser makes devices
      ASSERT_EQ(mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);  // as /dev/null
    } else if (kind == "fifo" || kind == "linked fifo") {
      ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
      out = Path("fifo");
      if (kind == "linked fifo") {
        ASSERT_EQ(symlink("fifo", Path("out").c_str()), 0);
        out = Path("out");
      }
    } else {
      // Standard output as /dev/stdout reaches it, through a link to /proc/self/fd/1; the
      // link is the test's own, so that a tool that renames over its output replaces
      // nothing outside the test's folder.
      ASSERT_EQ(symlink("/proc/self/fd/1", out.c_str()), 0);
    }
    const mode_t before = ModeOf(out, false);
    TFifoReader* reader =
        kind == "fifo" || kind == "linked fifo" ? new TFifoReader(Path("fifo")) : nullptr;
    const TRunResult run = RunCli({"limit", Path("in.wav"), out, "--format", c.format});
    const std::string streamed = reader != nullptr ? reader->Finish() : run.out;
    delete reader;
    if (*c.message == '\0') {
      ASSERT_EQ(run.exitCode, 0) << run.err;
      if (kind != "device") ExpectInputSound(streamed, std::string(c.format) != "ogg");
      // The summary goes to standard error when the sound takes standard output.
      EXPECT_NE((kind == "stdout" ? run.err : run.out).find(" -> " + out), std::string::npos)
          << run.out << run.err;
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
      EXPECT_EQ(streamed, "");
    }
    EXPECT_EQ(ModeOf(out, false), before) << "the output path was replaced";
    for (const char* name : {"out", "fifo"}) unlink(Path(name).c_str());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.wav"}));
  }
}

// A link at the output path is followed: the file it leads to (through any chain of
// links, in any folder) is replaced, its temporary file made beside it, and the links
// stay links. A link to nothing is refused.
TEST_F(OutputPath, LinksAreFollowedAndKept) {
  mkdir(Path("elsewhere").c_str(), 0755);
  struct TCase {
    const char* name;
    std::vector<std::pair<const char*, const char*>> links;  // link name, target
    const char* target;  // the file that receives the sound, empty when refused
  };
  const TCase cases[] = {
      {"link to a file", {{"out.wav", "old.wav"}}, "old.wav"},
      {"link into another folder", {{"out.wav", "elsewhere/old.wav"}}, "elsewhere/old.wav"},
      {"chain of links",
       {{"out.wav", "mid.wav"}, {"mid.wav", "elsewhere/old.wav"}},
       "elsewhere/old.wav"},
      {"link to nothing", {{"out.wav", "elsewhere/missing.wav"}}, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(Path("old.wav"), "old");
    WriteFileBytes(Path("elsewhere/old.wav"), "old");
    for (const auto& [name, target] : c.links) ASSERT_EQ(symlink(target, Path(name).c_str()), 0);
    const TRunResult run = RunCli({"limit", Path("in.wav"), Path("out.wav"), "-q"});
    for (const auto& [name, target] : c.links) {
      EXPECT_TRUE(S_ISLNK(ModeOf(Path(name), false))) << name << " is no longer a link";
      unlink(Path(name).c_str());
    }
    if (*c.target != '\0') {
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(ReadAudio(Path(c.target)).samples, stored_.samples);
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(
          run.err.find("it is a symbolic link to 'elsewhere/missing.wav', which does not exist"),
          std::string::npos)
          << run.err;
    }
    for (const char* other : {"old.wav", "elsewhere/old.wav"}) {
      if (std::string(other) != c.target) {
        EXPECT_EQ(ReadFileBytes(Path(other)), "old") << other;
      }
      unlink(Path(other).c_str());
    }
    // No temporary file is left in either folder: both are empty now but for the input.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"elsewhere", "in.wav"}));
    EXPECT_EQ(rmdir(Path("elsewhere").c_str()), 0) << "a file was left in elsewhere/";
    mkdir(Path("elsewhere").c_str(), 0755);
  }
}

// A replaced file keeps its permission bits; a new one gets the usual ones (0666 less
// the umask).
TEST_F(OutputPath, ReplacedFileKeepsItsPermissions) {
  for (const mode_t mode : {0600, 0640, 0444, 0755, 0664}) {
    SCOPED_TRACE(mode);
    WriteFileBytes(Path("out.wav"), "old");
    ASSERT_EQ(chmod(Path("out.wav").c_str(), mode), 0);
    const TRunResult run = RunCli({"limit", Path("in.wav"), Path("out.wav"), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ModeOf(Path("out.wav")) & 07777, mode);
    EXPECT_EQ(ReadAudio(Path("out.wav")).samples, stored_.samples);
    unlink(Path("out.wav").c_str());
  }
  const mode_t mask = umask(0);
  umask(mask);
  const TRunResult run = RunCli({"limit", Path("in.wav"), Path("new.wav"), "-q"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ModeOf(Path("new.wav")) & 07777, 0666 & ~mask);
}

// The temporary name does not grow with the output's, so names up to the folder's
// limit work, for the sound and the plot alike.
TEST_F(OutputPath, LongestNamesWork) {
  const long longest = pathconf(folder_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 8);
  for (const long length : {200L, 247L, 248L, longest}) {
    SCOPED_TRACE(length);
    const std::string name = std::string(size_t(length) - 4, 'n') + ".wav";
    const std::string plot = std::string(size_t(length) - 4, 'p') + ".svg";
    const TRunResult run =
        RunCli({"limit", Path("in.wav"), Path(name), "--plot", Path(plot), "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadAudio(Path(name)).samples, stored_.samples);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.wav", name, plot}));
    unlink(Path(name).c_str());
    unlink(Path(plot).c_str());
  }
  const std::string tooLong = Path(std::string(size_t(longest) + 1, 'x'));
  const TRunResult run = RunCli({"limit", Path("in.wav"), tooLong, "-q"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("File name too long"), std::string::npos) << run.err;
}

}  // namespace
