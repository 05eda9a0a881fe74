// SPDX-License-Identifier: MIT
#include "TBatchRunner.h"

#include <dirent.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <functional>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "ExitCodes.h"
#include "TFileLimiter.h"
#include "TFolderWalk.h"
#include "TProgressBar.h"
#include "TReportFile.h"
#include "TSummary.h"
#include "PathNames.h"
#include "TextFormat.h"

namespace {

// What the many-file form does with one path it found.
//   Limit   : to be limited
//   Refused : a failure found before limiting (an unreadable folder, a clash of outputs)
//   Skipped : an existing complete output kept (--skip-existing)
//   Passed  : found in a folder but not taken: not a sound, a link to a folder searched
//             already, a temporary file; listed in the table only, not in the JSON
enum class TJobKind { Limit, Refused, Skipped, Passed };

struct TJob {
  std::string input;   // as found
  std::string output;  // in OUTDIR
  std::string shown;   // the path relative to OUTDIR, for the lines and the table
  int64_t frames = 0;  // from the header, for the overall progress; 0 when unknown
  int channels = 0;    // from the header, 0 when unknown
  TJobKind kind = TJobKind::Limit;
  std::string reason;  // why it is refused (a failure) or skipped
  // Results, written by the worker that ran the job.
  bool ok = false;
  bool skipped = false;  // not limited, and no failure: --skip-existing, not audio, a loop
  std::string error;
  TLimitReport report;
};

// The name ending of an output container, when --format changes the container.
std::string EndingOf(int container) {
  switch (container) {
    case SF_FORMAT_WAV:
      return "wav";
    case SF_FORMAT_W64:
      return "w64";
    case SF_FORMAT_RF64:
      return "rf64";
    case SF_FORMAT_AIFF:
      return "aiff";
    case SF_FORMAT_CAF:
      return "caf";
    case SF_FORMAT_AU:
      return "au";
    case SF_FORMAT_FLAC:
      return "flac";
    case SF_FORMAT_OGG:
      return "ogg";
    default:
      return "";
  }
}

// Reads the header for the frame count and, when --format names another container,
// gives the output the new container's ending.
void Inspect(TJob& job, const std::string& formatWords) {
  SF_INFO info{};
  SNDFILE* file = sf_open(job.input.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    return;  // the run itself reports why
  }
  job.frames = std::max<int64_t>(info.frames, 0);
  job.channels = info.channels;
  TAudioFormat input;
  TAudioFormat output;
  input.container = info.format & SF_FORMAT_TYPEMASK;
  input.sampleType = info.format & SF_FORMAT_SUBMASK;
  std::string ignored;
  sf_close(file);
  if (formatWords.empty() ||
      !TAudioFormat::Choose(input, formatWords, info.channels, info.samplerate, output, ignored) ||
      output.container == input.container) {
    return;
  }
  const std::string ending = EndingOf(output.container);
  const size_t slash = job.shown.rfind('/');
  const size_t dot = job.shown.rfind('.');
  if (ending.empty()) {
    return;
  }
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
          ? job.shown.substr(0, dot)
          : job.shown;
  const std::string folder = job.output.substr(0, job.output.size() - job.shown.size());
  job.shown = stem + "." + ending;
  job.output = folder + job.shown;
}

// How an existing output is taken without --overwrite: with --skip-existing a complete
// one (a sound of the input's channels and at least its frames, as only a finished run
// leaves one under its final name) is kept and the job skipped; else it is refused.
void CheckExisting(TJob& job, bool skipExisting) {
  struct stat info;
  if (lstat(job.output.c_str(), &info) != 0) {
    return;
  }
  if (!skipExisting) {
    job.kind = TJobKind::Refused;
    job.reason = "output '" + job.output +
                 "' exists; --overwrite replaces it, "
                 "--skip-existing keeps it";
    return;
  }
  SF_INFO existing{};
  SNDFILE* file = sf_open(job.output.c_str(), SFM_READ, &existing);
  if (file != nullptr) {
    sf_close(file);
  }
  if (file != nullptr && existing.channels == job.channels && existing.frames >= job.frames &&
      job.channels > 0) {
    job.kind = TJobKind::Skipped;
    job.reason = "output exists and is complete";
    return;
  }
  job.kind = TJobKind::Refused;
  job.reason = "output '" + job.output + "' exists but is not a complete output of '" + job.input +
               "'; --overwrite replaces it";
}

// The jobs for every input, in the order given (folders' files sorted), with what was
// refused or skipped on the way.
std::vector<TJob> Collect(const TCommandLine& line) {
  std::vector<TJob> jobs;
  const std::string outFolder = line.outputFolder;
  const std::string outReal = RealPath(outFolder);
  const auto add = [&](const std::string& input, const std::string& shown) {
    TJob job;
    job.input = input;
    job.shown = shown;
    job.output = outFolder + "/" + shown;
    jobs.push_back(job);
  };
  TFolderWalk walk(line.recursive, outReal);
  for (const std::string& input : line.inputPaths) {
    struct stat info;
    if (input == "-") {
      TJob job;
      job.input = job.shown = "-";
      job.kind = TJobKind::Refused;
      job.reason = "standard input is not taken with -o OUTDIR; give files or folders";
      jobs.push_back(job);
    } else if (stat(input.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      const size_t before = jobs.size();
      bool anyFile = false;
      walk.Run(
          input,
          [&](const std::string& rel) {
            add(input + "/" + rel, rel);
            anyFile = true;
          },
          [&](const TWalkNote& note) {
            TJob job;
            job.input = job.shown = note.path;
            job.kind = note.failure ? TJobKind::Refused : TJobKind::Passed;
            job.reason = note.reason;
            jobs.push_back(job);
          });
      if (!anyFile && jobs.size() == before) {
        TJob job;
        job.input = job.shown = input;
        job.kind = TJobKind::Refused;
        job.reason = "no audio files in folder '" + input + "'" +
                     (line.recursive ? "" : " (--recursive searches its subfolders)");
        jobs.push_back(job);
      }
    } else {
      add(input, BaseName(input));
    }
  }
  for (TJob& job : jobs) {
    if (job.kind == TJobKind::Limit) {
      Inspect(job, line.settings.formatWords);
    }
  }
  // Two inputs mapped to one output: the later ones are refused.
  for (size_t i = 0; i < jobs.size(); ++i) {
    for (size_t k = 0; k < i && jobs[i].kind == TJobKind::Limit; ++k) {
      if (jobs[k].kind == TJobKind::Limit && jobs[k].output == jobs[i].output) {
        jobs[i].kind = TJobKind::Refused;
        jobs[i].reason = "'" + jobs[i].input + "' and '" + jobs[k].input +
                         "' would both be written to '" + jobs[i].output + "'";
      }
    }
  }
  if (!line.overwrite) {
    for (TJob& job : jobs) {
      if (job.kind == TJobKind::Limit) {
        CheckExisting(job, line.skipExisting);
      }
    }
  }
  return jobs;
}

// The format must take exactly one double, since it is passed on as a printf-style string.
std::string Figure(double value, const char* format) {
  return std::isfinite(value) ? Format(format, value) : std::string("-inf");
}

// The line printed when a job finishes.
std::string FinishedLine(const TJob& job, int finished, int count) {
  std::string line = Format("[%d/%d] ", finished, count) + job.shown + ": ";
  if (job.skipped) {
    return line + "skipped: " + job.error;
  }
  if (!job.ok) {
    return line + "FAILED: " + job.error;
  }
  const TLimitReport& r = job.report;
  line += Format("gain %+.2f dB", r.gainDb);
  if (r.loudnessOut.measured) {
    line += ", " + Figure(r.loudnessOut.integratedLufs, "%.2f") + " LUFS";
  }
  return line + Format(", %.3f s", r.seconds);
}

std::string Table(const std::vector<TJob>& jobs, const TLimitSettings& settings) {
  size_t width = 4;
  for (const TJob& job : jobs) width = std::max(width, job.shown.size());
  width = std::min<size_t>(width, 60);
  std::string text =
      Format("%-*s %8s %9s %9s %9s %9s %8s %8s  %s\n", int(width), "file", "gain dB", "in LUFS",
             "out LUFS", "out dBTP", "peak dBFS", "max red", "time s", "status");
  int failed = 0;
  int skipped = 0;
  double seconds = 0.0;
  for (const TJob& job : jobs) {
    if (job.skipped) {
      ++skipped;
      text += Format("%-*s ", int(width), job.shown.c_str()) +
              Format("%8s %9s %9s %9s %9s %8s %8s  ", "-", "-", "-", "-", "-", "-", "-") +
              "skipped: " + job.error + "\n";
      continue;
    }
    if (!job.ok) {
      ++failed;
      text += Format("%-*s ", int(width), job.shown.c_str()) +
              Format("%8s %9s %9s %9s %9s %8s %8s  ", "-", "-", "-", "-", "-", "-", "-") +
              "failed: " + job.error + "\n";
      continue;
    }
    const TLimitReport& r = job.report;
    seconds += r.seconds;
    const bool loud = r.loudnessIn.measured && r.loudnessOut.measured;
    const double excess = TruePeakExcessDb(settings, r);
    text += Format("%-*s ", int(width), job.shown.c_str()) +
            Format("%+8.2f %9s %9s %9s %9s %8.2f %8.3f  ", r.gainDb,
                   loud ? Figure(r.loudnessIn.integratedLufs, "%.2f").c_str() : "-",
                   loud ? Figure(r.loudnessOut.integratedLufs, "%.2f").c_str() : "-",
                   loud ? FormatDb(r.loudnessOut.truePeak, true).c_str() : "-",
                   FormatDb(r.peakOut, true).c_str(), r.maxReductionDb, r.seconds) +
            (excess >= kSmallestExcessDb ? Format("ok, true peak %.2f dB over the ceiling", excess)
                                         : std::string("ok")) +
            "\n";
  }
  const int tried = static_cast<int>(jobs.size()) - skipped;
  text += Format("%d file%s: %d limited, %d failed", tried, tried == 1 ? "" : "s", tried - failed,
                 failed) +
          (skipped > 0 ? Format("; %d skipped", skipped) : std::string()) + "\n";
  return text;
}

}  // namespace

bool MakeFolders(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      return true;
    }
    error = "cannot make folder '" + path + "': a file of that name exists";
    return false;
  }
  const std::string parent = DirName(path);
  // Parents come first: for "a/b/c" with nothing there, "a" is made, then "a/b", then "a/b/c". The
  // recursion also ends when DirName gives back the path itself.
  if (parent != path && !MakeFolders(parent, error)) {
    return false;
  }
  // Workers may make the same subfolder at once: both find it missing, one mkdir succeeds and the
  // other gets EEXIST, which is no failure.
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    error = "cannot make folder '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

namespace {

// Memory one job may take at most: the loudness search's copy of the input
// (TTargetFinder::kMemoryBudget), the stream's buffers and the meters, with room.
constexpr int64_t kJobMemoryBytes = int64_t{200} << 20;

// The memory the system can give without swapping (MemAvailable), -1 when unknown.
int64_t AvailableMemory() {
  FILE* info = std::fopen("/proc/meminfo", "r");
  if (info == nullptr) {
    return -1;
  }
  char label[64];
  long long kib = 0;
  int64_t available = -1;
  while (std::fscanf(info, "%63s %lld kB", label, &kib) == 2) {
    if (std::strcmp(label, "MemAvailable:") == 0) {
      available = static_cast<int64_t>(kib) * 1024;
      break;
    }
  }
  std::fclose(info);
  return available;
}

// The default job count: one per core, but no more than the available memory holds.
int DefaultJobs() {
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int64_t memory = AvailableMemory();
  if (memory < 0) {
    return cores;
  }
  return static_cast<int>(std::clamp<int64_t>(memory / kJobMemoryBytes, 1, cores));
}

// Runs one job on a worker; nothing thrown leaves it (the run's own destructors have
// removed its temporary files by the time the message is taken).
void RunJob(TJob& job, const TLimitSettings& settings, bool skipExisting) {
  if (job.kind != TJobKind::Limit) {
    job.error = job.reason;
    job.skipped = job.kind == TJobKind::Skipped || job.kind == TJobKind::Passed;
    return;
  }
  try {
    std::string folderError;
    if (!MakeFolders(DirName(job.output), folderError)) {
      job.error = folderError;
      return;
    }
    job.ok = TFileLimiter::Run(job.input, job.output, settings, job.report, job.error);
    if (!job.ok && job.report.outputExisted && skipExisting) {
      job.skipped = true;
      job.error = "output exists (written meanwhile by another run)";
    } else if (!job.ok && job.report.outputExisted) {
      job.error += "; --overwrite replaces it, --skip-existing keeps it";
    }
  } catch (const std::bad_alloc&) {
    job.ok = false;
    job.error = "out of memory";
  } catch (const std::exception& failure) {
    job.ok = false;
    job.error = failure.what();
  }
}

std::string JobJson(const TJob& job, const TLimitSettings& settings) {
  if (job.ok) {
    return SummaryJson(job.input, job.output, settings, job.report);
  }
  return FailureJson(job.input, job.output, job.error, job.report.warnings,
                     job.skipped ? "skipped" : "failed");
}

}  // namespace

int TBatchRunner::Run(const TCommandLine& line) {
  std::string error;
  if (!MakeFolders(line.outputFolder, error)) {
    std::fprintf(stderr, "harrowgleam: %s\n", error.c_str());
    return kExitFailure;
  }
  TReportFile reportFile;
  if (!reportFile.Open(line.reportPath, error)) {
    std::fprintf(stderr, "harrowgleam: %s\n", error.c_str());
    return kExitFailure;
  }
  std::vector<TJob> jobs = Collect(line);
  const int count = static_cast<int>(jobs.size());
  int64_t totalFrames = 0;
  for (const TJob& job : jobs) totalFrames += job.frames;

  TLimitSettings settings = line.settings;
  const bool quiet = settings.quiet;
  settings.quiet = true;             // no bar per file: one over all of them
  settings.loudnessThreads = false;  // the files in parallel keep the cores busy
  settings.refuseReplace = !line.overwrite;
  const int workers = std::clamp(line.jobs > 0 ? line.jobs : DefaultJobs(), 1, std::max(count, 1));

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> finishedOrder;  // indices in the order they finished
  std::atomic<int> next{0};
  const auto work = [&]() {
    for (int i = next++; i < count; i = next++) {
      TJob& job = jobs[static_cast<size_t>(i)];
      RunJob(job, settings, line.skipExisting);
      const std::string object = job.kind != TJobKind::Passed ? JobJson(job, settings) : "";
      std::lock_guard<std::mutex> lock(mutex);
      if (!object.empty()) {
        reportFile.Append(object);  // at once: an interruption from now on keeps the line
      }
      finishedOrder.push_back(i);
      changed.notify_one();
    }
  };
  std::vector<std::thread> pool;
  try {
    for (int w = 0; w < workers; ++w) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: those started share the jobs.
  }
  if (pool.empty()) {
    work();  // no thread to be had: the jobs run here, one after another
  }

  // One overall bar on a terminal, over the frames (or the files, when no header gave a
  // length); the line per finished file takes the place of log lines.
  const bool byFrames = totalFrames > 0;
  TProgressBar progress(quiet, byFrames ? totalFrames : count, 0, "", 0.0);
  size_t reported = 0;
  int64_t doneFrames = 0;
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::milliseconds(100),
                     [&] { return finishedOrder.size() > reported; });
    while (reported < finishedOrder.size()) {
      const TJob& job = jobs[static_cast<size_t>(finishedOrder[reported])];
      ++reported;
      doneFrames += job.frames;
      if (!quiet || (!job.ok && !job.skipped)) {
        progress.Erase();
        std::fprintf(stderr, "%s\n", FinishedLine(job, static_cast<int>(reported), count).c_str());
      }
      for (const std::string& warning : job.report.warnings) {
        progress.Erase();
        std::fprintf(stderr, "harrowgleam: warning: %s: %s\n", job.shown.c_str(), warning.c_str());
      }
    }
    progress.Update(byFrames ? doneFrames : static_cast<int64_t>(reported),
                    Format("  %d/%d files", static_cast<int>(reported), count));
    if (reported == static_cast<size_t>(count)) {
      break;
    }
  }
  for (std::thread& worker : pool) worker.join();
  progress.Erase();

  bool anyFailed = count == 0;
  bool anyMissed = false;
  for (const TJob& job : jobs) {
    anyFailed = anyFailed || (!job.ok && !job.skipped);
    anyMissed =
        anyMissed || (job.ok && (job.report.ceilingMissed ||
                                 (line.settings.preset != nullptr && !job.report.delivery.Pass())));
  }
  if (line.json) {
    for (const TJob& job : jobs) {
      if (job.kind != TJobKind::Passed) {
        std::printf("%s\n", JobJson(job, settings).c_str());
      }
    }
  }
  if (!quiet) {
    std::fputs(Table(jobs, settings).c_str(), line.json ? stderr : stdout);
  }
  std::fflush(stdout);
  if (!reportFile.Failure().empty()) {
    std::fprintf(stderr, "harrowgleam: %s\n", reportFile.Failure().c_str());
    anyFailed = true;
  }
  return anyFailed ? kExitFailure : line.strict && anyMissed ? kExitStrict : kExitSuccess;
}
