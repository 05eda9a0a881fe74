// SPDX-License-Identifier: MIT
#include "TBatchRunner.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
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
#include <thread>

#include "TFileLimiter.h"
#include "TSummary.h"
#include "TextFormat.h"

namespace {

// Name endings taken as audio files when a folder is searched (any case); files given
// by name are always tried.
constexpr const char* kAudioEndings[] = {"wav", "wave", "w64", "rf64", "aif", "aiff", "aifc",
                                         "caf", "au", "snd", "flac", "ogg", "oga", "opus"};

// Carries one input file through a batch, from discovery to the exit code. Collect builds the
// whole list first, finding files, fixing output names and marking refusals, and the list keeps
// its size from then on. Run then starts worker threads that each take the next index, limit that
// file and write the results into its job, while the main thread prints progress from a queue of
// finished indices. A refused job goes through the same queue as the others, so the counts add up
// and it shows in the table. The table, the JSON objects and the exit code are worked out after
// all workers have been joined.
struct TJob {
  std::string input;    // as found
  std::string output;   // in OUTDIR
  std::string shown;    // the path relative to OUTDIR, for the lines and the table
  int64_t frames = 0;   // from the header, for the overall progress; 0 when unknown
  std::string refusal;  // set when the job is refused before limiting
  // Results, written by the worker that ran the job.
  bool ok = false;
  std::string error;
  TLimitReport report;
};

std::string Lower(std::string text) {
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Ending(const std::string& name) {
  // A leading dot marks a hidden name, not an ending: ".wav" gives an empty string, "Take.WAV"
  // gives "wav".
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : Lower(name.substr(dot + 1));
}

bool LooksLikeAudio(const std::string& name) {
  const std::string ending = Ending(name);
  return std::any_of(std::begin(kAudioEndings), std::end(kAudioEndings),
                     [&](const char* known) { return ending == known; });
}

// Gives the absolute path with links resolved, so that two spellings of one folder compare equal;
// empty when the path cannot be resolved.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// Adds the audio files under folder (its subfolders too when recursive) as paths
// relative to it, sorted by name; never descends into 'skip' (the output folder).
void Walk(const std::string& folder, const std::string& relative, bool recursive,
          const std::string& skip, std::vector<std::string>& found) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    // A folder that cannot be opened adds nothing; if nothing else is found either, Collect
    // reports that the input folder has no audio files.
    return;
  }
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && name[0] != '.') {
      names.push_back(name);
    }
  }
  // Closed before the recursion below, so that deep trees do not hold one open handle per level.
  closedir(dir);
  // readdir gives names in no particular order; sorting makes the job order, and so the table,
  // repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat info;
    // stat follows links, so a link to a missing target fails here and is passed over.
    if (stat(path.c_str(), &info) != 0) {
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      // Without this check a second run with OUTDIR inside the input folder would take the earlier
      // outputs as inputs.
      if (recursive && RealPath(path) != skip) {
        Walk(path, rel, recursive, skip, found);
      }
    } else if (S_ISREG(info.st_mode) && LooksLikeAudio(name)) {
      found.push_back(rel);
    }
  }
}

// The name ending of an output container, when --format changes the container.
std::string EndingOf(int container) {
  switch (container) {
    case SF_FORMAT_WAV: return "wav";
    case SF_FORMAT_W64: return "w64";
    case SF_FORMAT_RF64: return "rf64";
    case SF_FORMAT_AIFF: return "aiff";
    case SF_FORMAT_CAF: return "caf";
    case SF_FORMAT_AU: return "au";
    case SF_FORMAT_FLAC: return "flac";
    case SF_FORMAT_OGG: return "ogg";
    default: return "";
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
  // A negative count would pull down the total that the progress bar divides by.
  job.frames = std::max<int64_t>(info.frames, 0);
  TAudioFormat input, output;
  input.container = info.format & SF_FORMAT_TYPEMASK;
  input.sampleType = info.format & SF_FORMAT_SUBMASK;
  std::string ignored;
  sf_close(file);
  // In these cases the output keeps the input's name ending. A combination that cannot be written
  // is not reported here; the job goes on to the limiter.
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
  // The dot must lie in the last path component and not directly after the slash. "sub/take.wav"
  // gives the stem "sub/take", while "a.b/take" is kept whole.
  const std::string stem =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
          ? job.shown.substr(0, dot)
          : job.shown;
  // The output path ends with the shown path, so cutting that many characters leaves OUTDIR and
  // its slash. This has to be worked out before the shown path changes length.
  const std::string folder = job.output.substr(0, job.output.size() - job.shown.size());
  job.shown = stem + "." + ending;
  job.output = folder + job.shown;
}

// The jobs for every input, in the order given (folders' files sorted).
std::vector<TJob> Collect(const TCommandLine& line) {
  std::vector<TJob> jobs;
  const std::string outFolder = line.outputFolder;
  // Resolves because Run makes the output folder before calling Collect; an empty result would
  // match no folder in Walk.
  const std::string outReal = RealPath(outFolder);
  const auto add = [&](const std::string& input, const std::string& shown) {
    TJob job;
    job.input = input;
    job.shown = shown;
    job.output = outFolder + "/" + shown;
    jobs.push_back(job);
  };
  for (const std::string& input : line.inputPaths) {
    struct stat info;
    if (input == "-") {
      TJob job;
      job.input = job.shown = "-";
      job.refusal = "standard input is not taken with -o OUTDIR; give files or folders";
      jobs.push_back(job);
    } else if (stat(input.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      std::vector<std::string> found;
      Walk(input, "", line.recursive, outReal, found);
      // An empty folder becomes a refused job rather than vanishing, so it appears in the table
      // and makes the exit code 1.
      if (found.empty()) {
        TJob job;
        job.input = job.shown = input;
        job.refusal = "no audio files in folder '" + input + "'" +
                      (line.recursive ? "" : " (--recursive searches its subfolders)");
        jobs.push_back(job);
      }
      for (const std::string& rel : found) {
        add(input + "/" + rel, rel);
      }
    } else {
      // A path that does not exist also comes here and fails later, when its job runs.
      add(input, BaseName(input));
    }
  }
  // Endings must be settled before the checks below, which compare final names: with --format
  // flac, "a.wav" and "a.aiff" both become "a.flac" and collide only after this step.
  for (TJob& job : jobs) {
    if (job.refusal.empty()) {
      Inspect(job, line.settings.formatWords);
    }
  }
  // Two inputs mapped to one output: the later ones are refused.
  for (size_t i = 0; i < jobs.size(); ++i) {
    // Refused jobs claim no output name. Of three inputs with one output, the first is kept and
    // the other two are refused against it.
    for (size_t k = 0; k < i && jobs[i].refusal.empty(); ++k) {
      if (jobs[k].refusal.empty() && jobs[k].output == jobs[i].output) {
        jobs[i].refusal = "'" + jobs[i].input + "' and '" + jobs[k].input +
                          "' would both be written to '" + jobs[i].output + "'";
      }
    }
  }
  for (TJob& job : jobs) {
    struct stat info;
    if (job.refusal.empty() && !line.overwrite && stat(job.output.c_str(), &info) == 0) {
      job.refusal = "output '" + job.output + "' exists; --overwrite replaces it";
    }
  }
  return jobs;
}

// One overall bar on a terminal, redrawn at most ten times a second.
class TOverallProgress {
 public:
  TOverallProgress(bool quiet, int64_t total)
      : enabled(!quiet && isatty(STDERR_FILENO) == 1), total(total) {}

  void Draw(int finished, int count, int64_t done) {
    if (!enabled) {
      return;
    }
    constexpr int kWidth = 40;
    // Files whose header gave no length count as 0 frames; when the total is 0, the share of
    // finished files is used instead, and an empty batch counts as complete.
    const double share = total > 0 ? std::min(1.0, double(done) / double(total))
                                   : (count > 0 ? double(finished) / count : 1.0);
    char bar[kWidth + 1];
    // A share of 0.5 fills 20 of the 40 places.
    for (int i = 0; i < kWidth; ++i) bar[i] = i < int(share * kWidth) ? '#' : '.';
    bar[kWidth] = '\0';
    // The carriage return redraws the bar over itself, with no newline, so other output to the
    // terminal must call Erase first.
    std::fprintf(stderr, "\rlimiting [%s] %3d%%  %d/%d files", bar, int(share * 100.0),
                 finished, count);
    std::fflush(stderr);
    drawn = true;
  }

  void Erase() {
    if (drawn) {
      std::fprintf(stderr, "\r\033[K");
      drawn = false;
    }
  }

 private:
  bool enabled;
  bool drawn = false;
  int64_t total;
};

// The format must take exactly one double, since it is passed on as a printf-style string.
std::string Figure(double value, const char* format) {
  return std::isfinite(value) ? Format(format, value) : std::string("-inf");
}

// The line printed when a job finishes.
std::string FinishedLine(const TJob& job, int finished, int count) {
  std::string line = Format("[%d/%d] ", finished, count) + job.shown + ": ";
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
  // The column is at least as wide as its heading and at most 60. Longer names are not cut; they
  // push the rest of their row to the right.
  width = std::min<size_t>(width, 60);
  std::string text = Format("%-*s %8s %9s %9s %9s %9s %8s %8s  %s\n", int(width), "file",
                            "gain dB", "in LUFS", "out LUFS", "out dBTP", "peak dBFS",
                            "max red", "time s", "status");
  int failed = 0;
  double seconds = 0.0;
  for (const TJob& job : jobs) {
    if (!job.ok) {
      ++failed;
      text += Format("%-*s ", int(width), job.shown.c_str()) +
              Format("%8s %9s %9s %9s %9s %8s %8s  ", "-", "-", "-", "-", "-", "-", "-") +
              "failed: " + job.error + "\n";
      continue;
    }
    const TLimitReport& r = job.report;
    seconds += r.seconds;
    // The loudness columns are filled when both ends were measured, so a row does not show one
    // without the other.
    const bool loud = r.loudnessIn.measured && r.loudnessOut.measured;
    const double excess = TruePeakExcessDb(settings, r);
    // An excess under 0.005 dB would print as 0.00, so it counts as ok. The temporary strings
    // behind the c_str() pointers live until the end of the full expression, which covers the
    // Format call.
    text += Format("%-*s ", int(width), job.shown.c_str()) +
            Format("%+8.2f %9s %9s %9s %9s %8.2f %8.3f  ", r.gainDb,
                   loud ? Figure(r.loudnessIn.integratedLufs, "%.2f").c_str() : "-",
                   loud ? Figure(r.loudnessOut.integratedLufs, "%.2f").c_str() : "-",
                   loud ? FormatDb(r.loudnessOut.truePeak, true).c_str() : "-",
                   FormatDb(r.peakOut, true).c_str(), r.maxReductionDb, r.seconds) +
            (excess >= 0.005 ? Format("ok, true peak %.2f dB over the ceiling", excess)
                             : std::string("ok")) +
            "\n";
  }
  text += Format("%zu file%s: %zu limited, %d failed\n", jobs.size(),
                 jobs.size() == 1 ? "" : "s", jobs.size() - size_t(failed), failed);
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

int TBatchRunner::Run(const TCommandLine& line) {
  std::string error;
  // Comes before Collect, which needs the output folder to exist in order to recognise it while
  // searching.
  if (!MakeFolders(line.outputFolder, error)) {
    std::fprintf(stderr, "harrowgleam: %s\n", error.c_str());
    return 1;
  }
  std::vector<TJob> jobs = Collect(line);
  const int count = static_cast<int>(jobs.size());
  int64_t totalFrames = 0;
  for (const TJob& job : jobs) totalFrames += job.frames;

  TLimitSettings settings = line.settings;
  // The user's choice is saved before the next line overwrites it in the copy handed to the
  // workers.
  const bool quiet = settings.quiet;
  settings.quiet = true;  // no bar per file: one over all of them
  settings.loudnessThreads = false;  // the files in parallel keep the cores busy
  // hardware_concurrency may return 0 when the number is not known.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  // No more workers than files: 8 cores and 3 files give 3. The inner max keeps the upper bound at
  // 1 for an empty list, as clamp requires it not to fall below the lower one.
  const int workers = std::clamp(line.jobs > 0 ? line.jobs : static_cast<int>(cores), 1,
                                 std::max(count, 1));

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> finishedOrder;  // indices in the order they finished
  std::atomic<int> next{0};
  const auto work = [&]() {
    // Interruptions are handled on the main thread, which removes every pending file.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // The atomic increment hands each index to one worker; a worker stops when it draws an index
    // at or past the count.
    for (int i = next++; i < count; i = next++) {
      // Written without the lock, since no other worker holds this index. The main thread reads
      // the job after finding its index in finishedOrder, and the mutex around that list makes the
      // results visible to it.
      TJob& job = jobs[static_cast<size_t>(i)];
      if (job.refusal.empty()) {
        std::string folderError;
        if (!MakeFolders(DirName(job.output), folderError)) {
          job.error = folderError;
        } else {
          job.ok = TFileLimiter::Run(job.input, job.output, settings, job.report, job.error);
        }
      } else {
        job.error = job.refusal;
      }
      // Locked after the limiting is done, so the files do not wait for one another.
      std::lock_guard<std::mutex> lock(mutex);
      finishedOrder.push_back(i);
      changed.notify_one();
    }
  };
  std::vector<std::thread> pool;
  for (int w = 0; w < workers; ++w) pool.emplace_back(work);

  TOverallProgress progress(quiet, totalFrames);
  size_t reported = 0;
  int64_t doneFrames = 0;
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex);
    // The condition is tested before waiting, so a notification sent earlier is not lost. The
    // timeout lets the loop go on to redraw the bar when nothing has finished.
    changed.wait_for(lock, std::chrono::milliseconds(100),
                     [&] { return finishedOrder.size() > reported; });
    while (reported < finishedOrder.size()) {
      const TJob& job = jobs[static_cast<size_t>(finishedOrder[reported])];
      ++reported;
      // Failed and refused jobs add their frames too, because the total includes them; otherwise
      // the bar would stop short.
      doneFrames += job.frames;
      // With quiet set, failures are still printed, and so are the warnings below.
      if (!quiet || !job.ok) {
        progress.Erase();
        std::fprintf(stderr, "%s\n", FinishedLine(job, static_cast<int>(reported), count).c_str());
      }
      for (const std::string& warning : job.report.warnings) {
        progress.Erase();
        std::fprintf(stderr, "harrowgleam: warning: %s: %s\n", job.shown.c_str(), warning.c_str());
      }
    }
    progress.Draw(static_cast<int>(reported), count, doneFrames);
    if (reported == static_cast<size_t>(count)) {
      break;
    }
  }
  // The workers use this function's locals by reference, so they must end before it returns;
  // destroying a thread that is still joinable would also terminate the program.
  for (std::thread& worker : pool) worker.join();
  progress.Erase();

  bool anyFailed = count == 0;
  bool anyMissed = false;
  for (const TJob& job : jobs) {
    anyFailed = anyFailed || !job.ok;
    anyMissed = anyMissed || (job.ok && job.report.ceilingMissed);
  }
  if (line.json) {
    // Follows the job list rather than the order of finishing, so the output does not depend on
    // thread timing.
    for (const TJob& job : jobs) {
      const std::string object = job.ok ? SummaryJson(job.input, job.output, settings, job.report)
                                        : FailureJson(job.input, job.output, job.error);
      std::printf("%s\n", object.c_str());
    }
  }
  if (!quiet) {
    // With JSON on standard output the table moves to standard error, which keeps the objects
    // parseable.
    std::fputs(Table(jobs, settings).c_str(), line.json ? stderr : stdout);
  }
  std::fflush(stdout);
  constexpr int kExitStrict = 3;
  // A failure outranks a missed ceiling: one of each with --strict gives 1, a miss alone gives 3,
  // and the same miss without --strict gives 0.
  return anyFailed ? 1 : line.strict && anyMissed ? kExitStrict : 0;
}
