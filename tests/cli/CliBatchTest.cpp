// SPDX-License-Identifier: MIT
// The many-file form, limit IN... -o OUTDIR: a folder tree of good and bad files, the
// same outputs whatever the number of jobs, the inputs untouched, existing outputs
// refused unless --overwrite, no output over its input, and a clean interruption.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "CliTestSupport.h"

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Every regular file under root, by path relative to it, with its bytes.
std::map<std::string, std::string> Tree(const std::string& root, const std::string& rel = "") {
  std::map<std::string, std::string> files;
  const std::string folder = rel.empty() ? root : root + "/" + rel;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return files;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string sub = rel.empty() ? name : rel + "/" + name;
    struct stat info;
    if (stat((root + "/" + sub).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      for (auto& [path, bytes] : Tree(root, sub)) files[path] = bytes;
    } else {
      files[sub] = ReadFileBytes(root + "/" + sub);
    }
  }
  closedir(dir);
  return files;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& tree) {
  std::vector<std::string> names;
  for (const auto& entry : tree) names.push_back(entry.first);
  return names;
}

class Batch : public CliTest {
 protected:
  // in/ with good files at three depths, in three formats, a bad one, an empty one and a
  // text file that is not taken (no audio ending).
  void MakeInputs() {
    mkdir(Path("in").c_str(), 0777);
    mkdir(Path("in/album").c_str(), 0777);
    mkdir(Path("in/album/disc 2").c_str(), 0777);
    WriteAudio(Path("in/a.wav"), TAudio{44100, 2, kFloatWav, TestSignal(44100, 2, 1)});
    WriteAudio(Path("in/album/b.flac"),
               TAudio{48000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, TestSignal(30000, 1, 2)});
    WriteAudio(Path("in/album/disc 2/c.aiff"),
               TAudio{44100, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, TestSignal(50000, 2, 3)});
    WriteAudio(Path("in/album/disc 2/d.wav"), TAudio{22050, 3, kFloatWav, TestSignal(9000, 3, 4)});
    WriteFileBytes(Path("in/album/broken.wav"), "RIFF....WAVEfmt garbage");
    WriteFileBytes(Path("in/album/empty.wav"), "");
    WriteFileBytes(Path("in/notes.txt"), "not audio");
  }
};

TEST_F(Batch, FolderTreeKeepsPathsSkipsBadFilesAndLeavesInputsAlone) {
  MakeInputs();
  const auto before = Tree(Path("in"));
  const TRunResult run = RunCli({"limit", Path("in"), "-o", Path("out"), "--recursive", "--gain",
                                 "6", "--ceiling", "-1", "--jobs", "3"});
  EXPECT_EQ(run.exitCode, 1) << "two files failed";
  EXPECT_EQ(Tree(Path("in")), before) << "the input folder changed";
  const auto out = Tree(Path("out"));
  EXPECT_EQ(Names(out), (std::vector<std::string>{"a.wav", "album/b.flac", "album/disc 2/c.aiff",
                                                  "album/disc 2/d.wav"}));
  // Each output is what the one-file form gives.
  for (const std::string& name : Names(out)) {
    SCOPED_TRACE(name);
    const std::string single = Path("single-" + std::to_string(name.size()));
    ASSERT_EQ(RunCli({"limit", Path("in/" + name), single, "--gain", "6", "--ceiling", "-1", "-q",
                      "--format", name.substr(name.rfind('.') + 1)})
                  .exitCode,
              0);
    EXPECT_EQ(ReadAudio(Path("out/" + name)).samples, ReadAudio(single).samples);
    EXPECT_EQ(ReadAudio(Path("out/" + name)).format, ReadAudio(Path("in/" + name)).format);
  }
  // A line per file, the failures named, and the table with its count.
  EXPECT_NE(run.err.find("album/broken.wav: FAILED: cannot read"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("album/empty.wav: FAILED"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("6 files: 4 limited, 2 failed"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("out LUFS"), std::string::npos) << run.out;
  // A file that is no sound is listed as skipped, with the reason, and is no failure.
  EXPECT_NE(run.out.find("notes.txt"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("skipped: not a sound file libsndfile reads"), std::string::npos)
      << run.out;

  // Without --recursive only the folder's own files; files given by name keep their name.
  const TRunResult flat =
      RunCli({"limit", Path("in"), Path("in/album/b.flac"), "-o", Path("flat"), "-q"});
  EXPECT_EQ(flat.exitCode, 0) << flat.err;
  EXPECT_EQ(Names(Tree(Path("flat"))), (std::vector<std::string>{"a.wav", "b.flac"}));
}

TEST_F(Batch, OneJobAndEightJobsGiveTheSameBytes) {
  MakeInputs();
  std::remove(Path("in/album/broken.wav").c_str());
  std::remove(Path("in/album/empty.wav").c_str());
  for (int i = 0; i < 8; ++i) {
    WriteAudio(Path("in/n" + std::to_string(i) + ".wav"),
               TAudio{48000, 2, kFloatWav, TestSignal(20000 + 1000 * i, 2, 10 + i)});
  }
  const TRunResult one = RunCli({"limit", Path("in"), "-r", "-o", Path("one"), "--jobs", "1",
                                 "--target-lufs", "-9", "--json"});
  const TRunResult eight = RunCli({"limit", Path("in"), "-r", "-o", Path("eight"), "--jobs", "8",
                                   "--target-lufs", "-9", "--json"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  ASSERT_EQ(eight.exitCode, 0) << eight.err;
  const auto a = Tree(Path("one")), b = Tree(Path("eight"));
  EXPECT_EQ(a.size(), 12u);
  EXPECT_EQ(Names(a), Names(b));
  for (const auto& [name, bytes] : a) {
    EXPECT_TRUE(b.count(name) != 0 && b.at(name) == bytes)
        << name << " differs between --jobs 1 and 8";
  }
  // One JSON object per file, in the same order, with the same figures (timings aside).
  const auto strip = [](std::string text) {
    for (size_t at; (at = text.find("\"timings\"")) != std::string::npos;) {
      text.erase(at, text.find('}', at) - at + 1);
    }
    for (size_t at; (at = text.find("/one/")) != std::string::npos;) text.erase(at + 1, 4);
    for (size_t at; (at = text.find("/eight/")) != std::string::npos;) text.erase(at + 1, 6);
    return text;
  };
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 12);
  EXPECT_EQ(strip(one.out), strip(eight.out));
}

TEST_F(Batch, ExistingOutputsAndOutputsOverInputsAreRefused) {
  mkdir(Path("in").c_str(), 0777);
  WriteAudio(Path("in/a.wav"), TAudio{44100, 1, kFloatWav, TestSignal(20000, 1, 1)});
  WriteAudio(Path("in/b.wav"), TAudio{44100, 1, kFloatWav, TestSignal(20000, 1, 2)});
  mkdir(Path("out").c_str(), 0777);
  WriteFileBytes(Path("out/a.wav"), "keep me");
  const TRunResult run = RunCli({"limit", Path("in"), "-o", Path("out"), "-q"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("exists; --overwrite replaces it"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFileBytes(Path("out/a.wav")), "keep me");
  EXPECT_EQ(ReadAudio(Path("out/b.wav")).Frames(), 20000);

  const TRunResult again = RunCli({"limit", Path("in"), "-o", Path("out"), "-q", "--overwrite"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(ReadAudio(Path("out/a.wav")).Frames(), 20000);

  // OUTDIR the input folder itself: even with --overwrite no output replaces its input.
  const std::string before = ReadFileBytes(Path("in/a.wav"));
  const TRunResult over = RunCli({"limit", Path("in"), "-o", Path("in"), "--overwrite", "-q"});
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_NE(over.err.find("is the input file"), std::string::npos) << over.err;
  EXPECT_EQ(ReadFileBytes(Path("in/a.wav")), before);
  // Two inputs of the same name into one folder: the second is refused.
  mkdir(Path("other").c_str(), 0777);
  WriteAudio(Path("other/a.wav"), TAudio{44100, 1, kFloatWav, TestSignal(1000, 1, 3)});
  const TRunResult twice =
      RunCli({"limit", Path("in/a.wav"), Path("other/a.wav"), "-o", Path("fresh"), "-q"});
  EXPECT_EQ(twice.exitCode, 1);
  EXPECT_NE(twice.err.find("would both be written to"), std::string::npos) << twice.err;
  EXPECT_EQ(ReadAudio(Path("fresh/a.wav")).Frames(), 20000);
  // The output folder inside the input folder is not searched for inputs.
  const TRunResult nested = RunCli({"limit", Path("in"), "-r", "-o", Path("in/limited"), "-q"});
  EXPECT_EQ(nested.exitCode, 0) << nested.err;
  const TRunResult nestedAgain =
      RunCli({"limit", Path("in"), "-r", "-o", Path("in/limited"), "-q", "--overwrite"});
  EXPECT_EQ(nestedAgain.exitCode, 0) << nestedAgain.err;
  EXPECT_EQ(Names(Tree(Path("in/limited"))), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// Interrupted while files are being written: those finished are complete, none is left
// partial under its final name, no temporary file remains.
TEST_F(Batch, InterruptLeavesNoPartialFile) {
  mkdir(Path("in").c_str(), 0777);
  for (int i = 0; i < 6; ++i) {
    WriteAudio(Path("in/f" + std::to_string(i) + ".wav"),
               TAudio{48000, 2, kFloatWav, TestSignal(48000 * 6, 2, 20 + i)});
  }
  const auto before = Tree(Path("in"));
  // Interrupted once a temporary file exists.
  const TInterruptedRun run = InterruptCli(
      {"limit", Path("in"), "-o", Path("out"), "--jobs", "2", "--block", "7", "-q"}, SIGINT,
      [&] {
        for (const std::string& name : Names(Tree(Path("out")))) {
          if (name[0] == '.') return true;
        }
        return false;
      },
      10000);
  if (run.Finished()) {
    GTEST_SKIP() << "the run finished before it could be interrupted";
  }
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.KilledBy(SIGINT));
  for (const std::string& name : Names(Tree(Path("out")))) {
    SCOPED_TRACE(name);
    EXPECT_NE(name[0], '.') << "a temporary file remains";
    EXPECT_EQ(ReadAudio(Path("out/" + name)).Frames(), 48000 * 6) << "a partial output";
  }
  EXPECT_EQ(Tree(Path("in")), before);
}

TEST_F(Batch, CommandLineOfTheManyFileForm) {
  struct TCase {
    std::vector<std::string> arguments;
    const char* message;
  };
  const TCase cases[] = {
      {{"limit", "-o", "x"}, "needs at least one input"},
      {{"limit", "a.wav", "b.wav", "--jobs", "2"}, "belongs to the many-file form"},
      {{"limit", "a.wav", "-o", "x", "--jobs", "0"}, "out of range"},
      {{"limit", "a.wav", "-o", "x", "--plot", "p.svg"}, "not available with -o"},
  };
  for (const TCase& c : cases) {
    const TRunResult run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  const TRunResult stdinRun = RunCli({"limit", "-", "-o", Path("out")});
  EXPECT_EQ(stdinRun.exitCode, 1);
  EXPECT_NE(stdinRun.err.find("standard input is not taken"), std::string::npos) << stdinRun.err;
}

}  // namespace
