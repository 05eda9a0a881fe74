// SPDX-License-Identifier: MIT
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Helpers for driving the built harrowgleam program: a scratch folder, audio files
// written and read with libsndfile, and a runner that captures exit status and output.

struct TRunResult {
  int exitCode = -1;  // exit status, or 128 + signal number
  std::string out;    // standard output
  std::string err;    // standard error
};

struct TRunOptions {
  int64_t fileSizeLimit = -1;      // RLIMIT_FSIZE for the child in bytes, -1 for none
  bool stderrOnTerminal = false;   // give the child a pseudo-terminal as standard error
  bool stdoutOnTerminal = false;   // ... as standard output
  bool stdinOnTerminal = false;    // ... as standard input (stdinPath is ignored then)
  bool obeyPermissions = false;    // as root, run without the power to pass file permissions
                                   // (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that a
                                   // mode-0 folder cannot be read; the child exits 126 when
                                   // it cannot give them up
  int64_t addressSpaceLimit = -1;  // RLIMIT_AS for the child in bytes, -1 for none
  std::string stdinPath;           // file given as standard input; empty for /dev/null
};

// Runs the program with the arguments; standard input is /dev/null unless options name a
// file.
TRunResult RunCli(const std::vector<std::string>& arguments, const TRunOptions& options = {});

// The number after a label of the summary ("  loudness out   -14.02 LUFS" -> -14.02);
// a test failure and NaN when the label is missing.
double SummaryValue(const std::string& summary, const std::string& label);

// A run of the program interrupted by a signal: whether it had started (the condition
// held) before the signal went, and its wait status.
struct TInterruptedRun {
  bool started = false;
  int status = 0;
  // The run ended by itself, with success, before the signal could stop it.
  bool Finished() const;
  bool KilledBy(int signalNumber) const;
};

// Starts the program with the arguments (no core file), polls started() every millisecond
// for at most patienceMs, then sends signalNumber and waits for the program to end. With
// ignoredOnEntry the program starts with the signal ignored, as a background job does.
TInterruptedRun InterruptCli(const std::vector<std::string>& arguments, int signalNumber,
                             const std::function<bool()>& started, int patienceMs,
                             bool ignoredOnEntry = false);

struct TAudio {
  int rate = 0;
  int channels = 0;
  int format = 0;
  std::vector<float> samples;  // interleaved
  int64_t Frames() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
};

// Writes interleaved float samples with the given libsndfile format; fails the test on
// error. prepare, when given, is called on the open file before the samples go in (to set
// metadata or encoder settings).
void WriteAudio(const std::string& path, const TAudio& audio,
                const std::function<void(SNDFILE*)>& prepare = {});
// Reads a file back as floats (libsndfile's normalised float reading).
TAudio ReadAudio(const std::string& path);
// Reads a file back as left-justified 32-bit integers.
std::vector<int> ReadIntegers(const std::string& path);

// Deterministic test material in [-1, 1]: noise-like with zeros and exact full-scale
// samples mixed in, so that both signs, crossings and the extremes occur.
std::vector<float> TestSignal(int64_t frames, int channels, uint32_t seed);
// A sine of the given peak amplitude.
std::vector<float> Sine(int64_t frames, int channels, int rate, double hz, double peak);

// True when the program is on PATH (ffmpeg, ffprobe, sox: real tools some tests use).
bool HaveProgram(const std::string& name);
// Standard output of a shell command, its status in *status when given.
std::string Capture(const std::string& command, int* status = nullptr);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A fresh folder removed with its contents at the end of the test.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  // Names of all entries in the folder (hidden ones included), sorted.
  std::vector<std::string> Entries() const;

  std::string folder_;
};
