// SPDX-License-Identifier: MIT
// The many-file form under the conditions of a long delivery: interrupted at any moment
// by any of the cleanup signals, two runs into one folder at once, folders that cannot be
// read or that loop, files of every format the one-file form takes, and a batch resumed
// with --skip-existing while --report keeps the record.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "CliTestSupport.h"

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Names of the files under root (relative paths), hidden ones included.
std::vector<std::string> FilesUnder(const std::string& root, const std::string& rel = "") {
  std::vector<std::string> names;
  const std::string folder = rel.empty() ? root : root + "/" + rel;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string sub = rel.empty() ? name : rel + "/" + name;
    struct stat info;
    if (lstat((root + "/" + sub).c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      for (const std::string& inner : FilesUnder(root, sub)) names.push_back(inner);
    } else {
      names.push_back(sub);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsTemporary(const std::string& path) {
  const std::string name =
      path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  return name.rfind(".harrowgleam", 0) == 0;
}

class BatchSafety : public CliTest {
 protected:
  // count short files in in/, each of 'frames' frames.
  void MakeShortFiles(int count, int64_t frames) {
    mkdir(Path("in").c_str(), 0777);
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "in/f%04d.wav", i);
      WriteAudio(Path(name), TAudio{8000, 2, kFloatWav, TestSignal(frames, 2, 100 + i)});
    }
  }
};

// Interrupted at random moments by each cleanup signal, with many workers opening,
// writing and renaming at once: no temporary file is left, and every output under its
// final name is complete; also when the program started with the signal ignored, as a
// background job starts.
TEST_F(BatchSafety, InterruptedAtAnyMomentLeavesOnlyCompleteOutputs) {
  constexpr int kFiles = 400;
  constexpr int64_t kFrames = 2000;
  MakeShortFiles(kFiles, kFrames);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  std::mt19937 random(27);
  int interrupted = 0;
  for (int round = 0; round < 16; ++round) {
    const int signalNumber = signals[round % 4];
    SCOPED_TRACE("round " + std::to_string(round) + ", signal " + std::to_string(signalNumber));
    const std::string out = Path("out" + std::to_string(round));
    const int delayMs = std::uniform_int_distribution<int>(5, 120)(random);
    const auto start = std::chrono::steady_clock::now();
    // Half the runs start with the signal ignored; those are signalled once the first
    // temporary file is there, long before the last file is done, so they must end by it.
    const bool ignoredOnEntry = round % 8 >= 4;
    const TInterruptedRun run = InterruptCli(
        {"limit", Path("in"), "-o", out, "--jobs", "12", "--no-loudness", "-q"}, signalNumber,
        [&] {
          if (ignoredOnEntry) {
            const std::vector<std::string> names = FilesUnder(out);
            return std::any_of(names.begin(), names.end(), IsTemporary);
          }
          return std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(delayMs);
        },
        5000, ignoredOnEntry);
    if (ignoredOnEntry) {
      EXPECT_FALSE(run.Finished()) << "the signal was ignored";
    }
    if (run.Finished()) continue;
    ++interrupted;
    EXPECT_TRUE(run.KilledBy(signalNumber)) << "status " << run.status;
    for (const std::string& name : FilesUnder(out)) {
      EXPECT_FALSE(IsTemporary(name)) << "a temporary file remains: " << name;
      if (!IsTemporary(name)) {
        EXPECT_EQ(ReadAudio(out + "/" + name).Frames(), kFrames) << name << " is partial";
      }
    }
  }
  EXPECT_GT(interrupted, 0) << "no run could be interrupted";
}

// Two runs into one folder at the same time, without --overwrite: every output is
// written by exactly one of them; the other reports it as existing, never as limited.
TEST_F(BatchSafety, TwoRunsIntoOneFolderNeverReplaceEachOther) {
  constexpr int kFiles = 120;
  MakeShortFiles(kFiles, 4000);
  mkdir(Path("out").c_str(), 0777);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string out = Path("out/r" + std::to_string(round));
    TRunResult first, second;
    std::thread other([&] {
      first = RunCli({"limit", Path("in"), "-o", out, "--jobs", "4", "--no-loudness", "--json"});
    });
    second = RunCli({"limit", Path("in"), "-o", out, "--jobs", "4", "--no-loudness", "--json"});
    other.join();
    const auto limited = [](const std::string& json) {
      std::map<std::string, int> files;
      for (size_t at = 0; (at = json.find("\"status\":\"limited\"", at)) != std::string::npos;
           ++at) {
        const size_t name = json.rfind("\"output_file\":\"", at);
        files[json.substr(name + 15, json.find('"', name + 15) - name - 15)]++;
      }
      return files;
    };
    std::map<std::string, int> both = limited(first.out);
    for (const auto& [name, times] : limited(second.out)) both[name] += times;
    EXPECT_EQ(both.size(), size_t(kFiles));
    for (const auto& [name, times] : both) EXPECT_EQ(times, 1) << name << " was limited twice";
    EXPECT_EQ(FilesUnder(out).size(), size_t(kFiles));
  }
}

// What a folder search passes over is said, with the path and the reason: a folder that
// cannot be read is a failure; a link loop is searched once; a hidden sound file and an
// MP3 are taken like the others; a file that is no sound is listed as skipped.
TEST_F(BatchSafety, FolderSearchReportsWhatItCannotReadOrPasses) {
  mkdir(Path("in").c_str(), 0777);
  mkdir(Path("in/sub").c_str(), 0777);
  mkdir(Path("in/locked").c_str(), 0777);
  WriteAudio(Path("in/a.wav"), TAudio{44100, 1, kFloatWav, TestSignal(8000, 1, 1)});
  WriteAudio(Path("in/.hidden.wav"), TAudio{44100, 1, kFloatWav, TestSignal(8000, 1, 2)});
  WriteAudio(Path("in/sub/b.flac"),
             TAudio{44100, 2, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, TestSignal(8000, 2, 3)});
  WriteAudio(Path("in/locked/c.wav"), TAudio{44100, 1, kFloatWav, TestSignal(8000, 1, 4)});
  WriteFileBytes(Path("in/cover.jpg"), "\xFF\xD8\xFF\xE0 not a sound");
  ASSERT_EQ(symlink("..", Path("in/sub/loop").c_str()), 0);
  if (HaveProgram("ffmpeg")) {
    ASSERT_EQ(
        std::system(("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=1 -c:a libmp3lame "
                     "-b:a 128k '" +
                     Path("in/sub/d.mp3") + "'")
                        .c_str()),
        0);
  }
  chmod(Path("in/locked").c_str(), 0);
  TRunOptions options;
  options.obeyPermissions = true;
  const TRunResult run =
      RunCli({"limit", Path("in"), "-r", "-o", Path("out"), "--no-loudness"}, options);
  chmod(Path("in/locked").c_str(), 0700);
  if (run.exitCode == 126) {
    GTEST_SKIP() << "the superuser's power over file permissions could not be given up here";
  }
  EXPECT_EQ(run.exitCode, 1) << "the unreadable folder is a failure\n" << run.err;
  EXPECT_NE(run.err.find("cannot read folder '" + Path("in/locked") + "'"), std::string::npos)
      << run.err;
  std::vector<std::string> expected = {".hidden.wav", "a.wav", "sub/b.flac"};
  if (HaveProgram("ffmpeg")) expected.push_back("sub/d.mp3");
  EXPECT_EQ(FilesUnder(Path("out")), expected);
  EXPECT_NE(run.out.find("a link to a folder searched already"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("cover.jpg"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("skipped: not a sound file"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("loop/"), std::string::npos) << "the loop was followed\n" << run.out;
}

// An interrupted batch resumed with --skip-existing: the finished outputs are kept (not
// written again) and listed as skipped, the rest limited, exit status 0; --report holds
// one line per file of both runs, the interrupted one included. An output that exists
// but is not complete is refused, as is any existing output without the option.
TEST_F(BatchSafety, SkipExistingResumesAndReportKeepsTheRecord) {
  constexpr int kFiles = 40;
  constexpr int64_t kFrames = 48000;
  MakeShortFiles(kFiles, kFrames);
  const std::string report = Path("report.jsonl");
  const TInterruptedRun first = InterruptCli(
      {"limit", Path("in"), "-o", Path("out"), "--jobs", "2", "--report", report, "-q"}, SIGINT,
      [&] {
        const std::vector<std::string> names = FilesUnder(Path("out"));
        return std::count_if(names.begin(), names.end(),
                             [](const std::string& n) { return !IsTemporary(n); }) >= 6;
      },
      20000);
  ASSERT_TRUE(first.started);
  ASSERT_FALSE(first.Finished()) << "the run finished before it could be interrupted";
  const std::vector<std::string> kept = FilesUnder(Path("out"));
  size_t finished = 0;
  std::map<std::string, struct timespec> times;
  for (const std::string& name : kept) {
    if (IsTemporary(name)) continue;
    ++finished;
    struct stat info;
    stat((Path("out/") + name).c_str(), &info);
    times[name] = info.st_mtim;
  }
  ASSERT_GE(finished, 6u);
  const std::string recorded = ReadFileBytes(report);
  // Each finished file's line follows its rename at once; at most the two workers' last
  // files can have been cut off between the two.
  EXPECT_GE(size_t(std::count(recorded.begin(), recorded.end(), '\n')) + 2, finished)
      << "the interrupted run's finished files are in the report";

  const TRunResult plain = RunCli({"limit", Path("in"), "-o", Path("out"), "-q"});
  EXPECT_EQ(plain.exitCode, 1) << "existing outputs are refused without the option";

  // One finished output cut short by hand: not complete, so refused.
  const std::string cut = Path("out/") + times.begin()->first;
  TAudio shortened = ReadAudio(cut);
  shortened.samples.resize(shortened.samples.size() / 2);
  WriteAudio(cut, shortened);

  const TRunResult resumed = RunCli(
      {"limit", Path("in"), "-o", Path("out"), "--skip-existing", "--report", report, "--json"});
  EXPECT_EQ(resumed.exitCode, 1) << "the cut output fails\n" << resumed.err;
  EXPECT_NE(resumed.err.find("is not a complete output"), std::string::npos) << resumed.err;
  const TRunResult again =
      RunCli({"limit", Path("in"), "-o", Path("out"), "--skip-existing", "-q"});
  EXPECT_EQ(again.exitCode, 1);
  std::remove(cut.c_str());
  const TRunResult last =
      RunCli({"limit", Path("in"), "-o", Path("out"), "--skip-existing", "--report", report});
  EXPECT_EQ(last.exitCode, 0) << last.err;
  EXPECT_NE(
      last.out.find("1 file: 1 limited, 0 failed; " + std::to_string(kFiles - 1) + " skipped"),
      std::string::npos)
      << last.out;
  for (const std::string& name : FilesUnder(Path("out"))) {
    EXPECT_FALSE(IsTemporary(name)) << name;
    if (IsTemporary(name)) continue;
    EXPECT_EQ(ReadAudio(Path("out/") + name).Frames(), kFrames) << name;
    struct stat info;
    stat((Path("out/") + name).c_str(), &info);
    if (times.count(name) != 0 && Path("out/") + name != cut) {
      EXPECT_EQ(info.st_mtim.tv_nsec, times[name].tv_nsec) << name << " was written again";
      EXPECT_EQ(info.st_mtim.tv_sec, times[name].tv_sec) << name << " was written again";
    }
  }
  EXPECT_EQ(FilesUnder(Path("out")).size(), size_t(kFiles));
  // The JSON of the resumed run names the kept files as skipped, ok.
  EXPECT_NE(resumed.out.find("\"ok\":true,\"status\":\"skipped\""), std::string::npos)
      << resumed.out;
  const std::string all = ReadFileBytes(report);
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.wav\"", i);
    EXPECT_NE(all.find(name), std::string::npos) << name << " is not in the report";
  }
  EXPECT_EQ(all.find("\n\n"), std::string::npos);
}

}  // namespace
