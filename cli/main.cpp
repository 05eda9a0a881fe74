// harrowgleam: the command-line front end. Limits audio files through the library's C
// interface (capi/harrowgleam.h), prints a summary and draws a plot; "demo" runs the
// whole job on a built-in test signal.
#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DemoSignal.h"
#include "TCommandLine.h"
#include "TFileLimiter.h"
#include "TOutputFile.h"
#include "TextFormat.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message, int code) {
  std::fprintf(stderr, "harrowgleam: %s\n", message.c_str());
  return code;
}

void PrintSummary(const std::string& inputPath, const std::string& outputPath,
                  const TLimitSettings& settings, const TLimitReport& report) {
  const double seconds =
      report.sampleRate > 0 ? static_cast<double>(report.frames) / report.sampleRate : 0.0;
  std::printf("%s -> %s\n", inputPath.c_str(), outputPath.c_str());
  std::printf("  duration       %.3f s (%lld frames, %d channel%s, %d Hz)\n", seconds,
              static_cast<long long>(report.frames), report.channels,
              report.channels == 1 ? "" : "s", report.sampleRate);
  std::printf("  formats        %s -> %s\n", report.inputFormat.Describe().c_str(),
              report.outputFormat.Describe().c_str());
  std::printf(settings.softness == 0 ? "  settings       gain %s dB, ceiling %s dBFS, softness %d\n"
                                     : "  settings       gain %s dB, ceiling %s dBFS, softness %+d\n",
              FormatDb(std::pow(10.0, settings.gainDb / 20.0), true).c_str(),
              FormatDb(std::pow(10.0, settings.ceilingDb / 20.0), false).c_str(),
              settings.softness);
  std::printf("  latency        %d samples, compensated\n", report.latency);
  std::printf("  input peak     %s dBFS\n", FormatDb(report.peakIn, true).c_str());
  std::printf("  output peak    %s dBFS\n", FormatDb(report.peakOut, true).c_str());
  std::printf("  max reduction  %.2f dB\n", report.maxReductionDb);
  std::printf("  reduced        %.1f %% of the time\n", 100.0 * report.reducedShare);
  if (report.seconds > 0.0 && seconds > 0.0) {
    std::printf("  speed          %.0fx real time (%.3f s)\n", seconds / report.seconds,
                report.seconds);
  }
  if (!settings.plotPath.empty()) {
    std::printf("  plot           %s\n", settings.plotPath.c_str());
  }
}

// Makes a folder and its missing parents.
bool MakeFolders(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      return true;
    }
    error = "cannot use '" + path + "' as the demo folder: it is a file";
    return false;
  }
  const std::string parent = DirName(path);
  if (parent != path && !MakeFolders(parent, error)) {
    return false;
  }
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
    error = "cannot make folder '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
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
    sf_close(out);
    return false;
  }
  const int closed = sf_close(out);
  if (closed != 0 || file.SoundFailed()) {
    error = file.SoundFailed() ? file.SoundFailure(nullptr)
                               : "cannot write '" + path + "': " + sf_error_number(closed);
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
    PrintSummary(input, output, settings, report);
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
  TLimitReport report;
  if (!TFileLimiter::Run(line.inputPath, line.outputPath, line.settings, report, error)) {
    return Fail(error, kExitFailure);
  }
  if (!line.settings.quiet) {
    PrintSummary(line.inputPath, line.outputPath, line.settings, report);
  }
  return 0;
}
