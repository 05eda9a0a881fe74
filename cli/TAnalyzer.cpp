// SPDX-License-Identifier: MIT
#include "TAnalyzer.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "ExitCodes.h"
#include "TFileLimiter.h"
#include "TFolderWalk.h"
#include "TReportFile.h"
#include "TSummary.h"

namespace {

// One input: the path to measure, or what the folder search said of a path.
struct TInput {
  std::string path;
  bool note = false;     // a path the search passed over or could not read
  bool failure = false;  // (a note) a folder that cannot be read
  std::string reason;
};

std::vector<TInput> Inputs(const TCommandLine& line) {
  std::vector<TInput> inputs;
  TFolderWalk walk(line.recursive, std::string());
  for (const std::string& given : line.inputPaths) {
    struct stat info;
    if (given != "-" && stat(given.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      const size_t before = inputs.size();
      walk.Run(
          given,
          [&](const std::string& rel) {
            inputs.push_back({given + "/" + rel, false, false, ""});
          },
          [&](const TWalkNote& note) {
            inputs.push_back({note.path, true, note.failure, note.reason});
          });
      if (inputs.size() == before) {
        inputs.push_back({given, true, true,
                          "no audio files in folder '" + given + "'" +
                              (line.recursive ? "" : " (--recursive searches its subfolders)")});
      }
    } else {
      inputs.push_back({given, false, false, ""});
    }
  }
  return inputs;
}

}  // namespace

int TAnalyzer::Run(const TCommandLine& line) {
  std::string error;
  TReportFile reportFile;
  if (!reportFile.Open(line.reportPath, error)) {
    std::fprintf(stderr, "harrowgleam: %s\n", error.c_str());
    return kExitFailure;
  }
  TLimitSettings settings = line.settings;
  settings.analyzeOnly = true;
  settings.predict = line.predict;
  settings.loudness = true;
  const std::vector<TInput> inputs = Inputs(line);
  bool anyFailed = inputs.empty();
  bool first = true;
  for (const TInput& input : inputs) {
    if (input.note) {
      if (input.failure) {
        anyFailed = true;
        std::fprintf(stderr, "harrowgleam: %s\n", input.reason.c_str());
        const std::string object = FailureJson(input.path, "", input.reason);
        reportFile.Append(object);
        if (line.json) std::printf("%s\n", object.c_str());
      } else if (!settings.quiet) {
        std::fprintf(stderr, "harrowgleam: skipped %s: %s\n", input.path.c_str(),
                     input.reason.c_str());
      }
      continue;
    }
    TLimitReport report;
    bool ok = false;
    try {
      ok = TFileLimiter::Run(input.path, "", settings, report, error);
    } catch (const std::bad_alloc&) {
      error = "out of memory";
    }
    if (!ok) {
      anyFailed = true;
      std::fprintf(stderr, "harrowgleam: %s\n", error.c_str());
      const std::string object = FailureJson(input.path, "", error, report.warnings);
      reportFile.Append(object);
      if (line.json) std::printf("%s\n", object.c_str());
      continue;
    }
    for (const std::string& warning : report.warnings) {
      std::fprintf(stderr, "harrowgleam: warning: %s: %s\n", input.path.c_str(), warning.c_str());
    }
    const std::string object = AnalysisJson(input.path, settings, report);
    reportFile.Append(object);
    if (line.json) {
      std::printf("%s\n", object.c_str());
    } else if (!settings.quiet) {
      std::printf("%s%s", first ? "" : "\n", AnalysisText(input.path, settings, report).c_str());
      first = false;
    }
    std::fflush(stdout);
  }
  if (!reportFile.Failure().empty()) {
    std::fprintf(stderr, "harrowgleam: %s\n", reportFile.Failure().c_str());
    anyFailed = true;
  }
  return anyFailed ? kExitFailure : kExitSuccess;
}
