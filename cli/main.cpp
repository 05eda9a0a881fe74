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
#include <string>
#include <vector>

#include "DemoSignal.h"
#include "TBatchRunner.h"
#include "TCommandLine.h"
#include "TFileLimiter.h"
#include "TOutputFile.h"
#include "TSummary.h"
#include "TextFormat.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStrict = 3;  // --strict: written, but above the ceiling or without the gain

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "harrowgleam: %s\n", message.c_str());
  return code;
}

// Writes the demo's input signal as a float WAV, under a temporary name first.
bool WriteDemoInput(const std::string& path, std::string& error) {
  int rate = 0, channels = 0;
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
    std::printf("Demo: a built-in drum, bass and chord signal, limited with +3 dB input gain\n"
                "and the default ceiling (0 dBFS) and softness (0).\n");
    std::fputs(SummaryText(input, output, settings, report).c_str(), stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOutputFile::InstallCleanupHandlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  TCommandLine line;
  std::string error;
  if (!line.Parse(arguments, error)) {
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
    case TCommandLine::TCommand::Limit:
      break;
  }
  if (line.Batch()) {
    return TBatchRunner::Run(line);
  }
  // With the audio on standard output, the summary goes to standard error.
  FILE* summary = line.outputPath == "-" ? stderr : stdout;
  TLimitReport report;
  if (!TFileLimiter::Run(line.inputPath, line.outputPath, line.settings, report, error)) {
    if (line.json) {
      std::fprintf(summary, "%s\n", FailureJson(line.inputPath, line.outputPath, error).c_str());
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
  if (line.json) {
    std::fprintf(summary, "%s\n",
                 SummaryJson(line.inputPath, line.outputPath, line.settings, report).c_str());
  } else if (!line.settings.quiet) {
    std::fputs(SummaryText(line.inputPath, line.outputPath, line.settings, report).c_str(),
               summary);
  }
  return line.strict && report.ceilingMissed ? kExitStrict : 0;
}
