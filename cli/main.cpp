// SPDX-License-Identifier: MIT
// harrowgleam: the command-line front end. Limits audio files through the library's C
// interface (capi/harrowgleam.h), prints a summary and draws a plot; "demo" runs the
// whole job on a built-in test signal.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "DemoSignal.h"
#include "TAnalyzer.h"
#include "ExitCodes.h"
#include "TBatchRunner.h"
#include "TCleanup.h"
#include "TCommandLine.h"
#include "TFileLimiter.h"
#include "TOutputFile.h"
#include "TReportFile.h"
#include "TSummary.h"
#include "TextFormat.h"

namespace {

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "harrowgleam: %s\n", message.c_str());
  return code;
}

// Writes the demo's input signal as a float WAV, under a temporary name first.
bool WriteDemoInput(const std::string& path, std::string& error) {
  int rate = 0;
  int channels = 0;
  const std::vector<float> signal = MakeDemoSignal(rate, channels);
  TOutputFile file;
  if (!file.Create(path, error)) {
    return false;
  }
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* out = file.OpenSound(info);
  if (out == nullptr) {
    error = file.SoundFailure(nullptr);
    return false;
  }
  sf_set_string(out, SF_STR_TITLE, "Harrowgleam demo signal");
  const sf_count_t frames = static_cast<sf_count_t>(signal.size()) / channels;
  const sf_count_t written = sf_writef_float(out, signal.data(), frames);
  if (written != frames) {
    error = file.SoundFailure(out);
    std::string ignored;
    file.CloseSound(out, ignored);
    return false;
  }
  if (!file.CloseSound(out, error)) {
    return false;
  }
  return file.Commit(error);
}

int RunDemo(const TCommandLine& line) {
  std::string error;
  const std::string& folder = line.demoFolder;
  if (!MakeFolders(folder, error)) {
    return Fail(error, kExitFailure);
  }
  const std::string input = folder + "/demo-input.wav";
  const std::string output = folder + "/demo-output.wav";
  TLimitSettings settings = line.settings;
  settings.gainDb = 3.0;
  settings.plotPath = folder + "/demo-plot.svg";
  if (!WriteDemoInput(input, error)) {
    return Fail(error, kExitFailure);
  }
  TLimitReport report;
  if (!TFileLimiter::Run(input, output, settings, report, error)) {
    return Fail(error, kExitFailure);
  }
  if (!settings.quiet) {
    std::printf(
        "Demo: a built-in drum, bass and chord signal, limited with +3 dB input gain\n"
        "and the default ceiling (0 dBFS) and softness (0).\n");
    std::fputs(SummaryText(input, output, settings, report).c_str(), stdout);
  }
  return 0;
}

// True when the arguments ask for JSON: --json before any "--".
bool AsksForJson(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") {
      return false;
    }
    if (argument == "--json") {
      return true;
    }
  }
  return false;
}

int Main(const std::vector<std::string>& arguments) {
  TCommandLine line;
  std::string error;
  if (!line.Parse(arguments, error)) {
    if (AsksForJson(arguments)) {
      std::printf("%s\n", UsageFailureJson(error).c_str());
    }
    return Fail(error + " (see harrowgleam --help)", kExitUsage);
  }
  switch (line.command) {
    case TCommandLine::TCommand::Help:
      std::fputs(TCommandLine::HelpText().c_str(), stdout);
      return 0;
    case TCommandLine::TCommand::Version:
      std::printf("harrowgleam %s\n", HG_VERSION);
      return 0;
    case TCommandLine::TCommand::Demo:
      return RunDemo(line);
    case TCommandLine::TCommand::Analyze:
      return TAnalyzer::Run(line);
    case TCommandLine::TCommand::Limit:
      break;
  }
  if (line.Batch()) {
    return TBatchRunner::Run(line);
  }
  TReportFile reportFile;
  if (!reportFile.Open(line.reportPath, error)) {
    return Fail(error, kExitFailure);
  }
  // With the audio on standard output, the summary goes to standard error.
  FILE* summary = line.outputPath == "-" ? stderr : stdout;
  TLimitReport report;
  if (!TFileLimiter::Run(line.inputPath, line.outputPath, line.settings, report, error)) {
    const std::string object = FailureJson(line.inputPath, line.outputPath, error, report.warnings);
    reportFile.Append(object);
    if (line.json) {
      std::fprintf(summary, "%s\n", object.c_str());
    }
    return Fail(error, kExitFailure);
  }
  for (const std::string& warning : report.warnings) {
    std::fprintf(stderr, "harrowgleam: warning: %s\n", warning.c_str());
  }
  if (report.outputOnStdout) {
    // An output went down standard output; the summary must not follow it there.
    summary = stderr;
  }
  const std::string object = SummaryJson(line.inputPath, line.outputPath, line.settings, report);
  reportFile.Append(object);
  if (line.json) {
    std::fprintf(summary, "%s\n", object.c_str());
  } else if (!line.settings.quiet) {
    std::fputs(SummaryText(line.inputPath, line.outputPath, line.settings, report).c_str(),
               summary);
  }
  if (!reportFile.Failure().empty()) {
    return Fail(reportFile.Failure(), kExitFailure);
  }
  const bool missed =
      report.ceilingMissed || (line.settings.preset != nullptr && !report.delivery.Pass());
  return line.strict && missed ? kExitStrict : kExitSuccess;
}

}  // namespace

// Nothing is thrown past here: an exception from any step (out of memory, no thread to
// be had) ends the program with one line and kExitFailure, its temporary files removed
// by the destructors on the way out.
int main(int argc, char** argv) {
  TCleanup::Start();
  try {
    return Main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fputs("harrowgleam: out of memory\n", stderr);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "harrowgleam: %s\n", failure.what());
  } catch (...) {
    std::fputs("harrowgleam: internal error\n", stderr);
  }
  return kExitFailure;
}
