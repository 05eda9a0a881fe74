// SPDX-License-Identifier: MIT
#include "CliTestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>
#include <linux/capability.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestRng.h"

namespace {

// The argument vector execv takes: the program's path, then the arguments; built before
// the fork, as the child may not allocate.
class TArgv {
 public:
  explicit TArgv(const std::vector<std::string>& arguments) : strings_{HG_CLI_PATH} {
    strings_.insert(strings_.end(), arguments.begin(), arguments.end());
    for (std::string& text : strings_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
  }
  char* const* Get() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

}  // namespace

TRunResult RunCli(const std::vector<std::string>& arguments, const TRunOptions& options) {
  TRunResult result;
  int outPipe[2], errPipe[2];
  int terminal = -1, terminalChild = -1;
  int inTerminal = -1, inTerminalChild = -1;
  if (options.stdoutOnTerminal) {
    if (openpty(&outPipe[0], &outPipe[1], nullptr, nullptr, nullptr) != 0) return result;
  } else if (pipe(outPipe) != 0) {
    return result;
  }
  if (options.stdinOnTerminal &&
      openpty(&inTerminal, &inTerminalChild, nullptr, nullptr, nullptr) != 0) {
    return result;
  }
  if (options.stderrOnTerminal) {
    if (openpty(&terminal, &terminalChild, nullptr, nullptr, nullptr) != 0) return result;
    errPipe[0] = terminal;
    errPipe[1] = terminalChild;
  } else if (pipe(errPipe) != 0) {
    return result;
  }
  const TArgv argv(arguments);

  const pid_t child = fork();
  if (child == 0) {
    const int devNull =
        options.stdinOnTerminal
            ? inTerminalChild
            : open(options.stdinPath.empty() ? "/dev/null" : options.stdinPath.c_str(), O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(errPipe[0]);
    if (options.fileSizeLimit >= 0) {
      struct rlimit limit = {rlim_t(options.fileSizeLimit), rlim_t(options.fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.addressSpaceLimit >= 0) {
      struct rlimit limit = {rlim_t(options.addressSpaceLimit), rlim_t(options.addressSpaceLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.obeyPermissions && geteuid() == 0) {
      // Out of the bounding set, they are gone after exec too.
      if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
          prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0) {
        _exit(126);
      }
    }
    execv(HG_CLI_PATH, argv.Get());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  if (inTerminalChild >= 0) {
    close(inTerminalChild);
    write(inTerminal, "\x04", 1);  // end of file, as typed: a program that reads it stops
  }
  struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buffer[4096];
        const ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
        if (got > 0) {
          sinks[k]->append(buffer, size_t(got));
        } else if (got == 0 || errno != EINTR) {
          close(fds[k].fd);  // a pseudo-terminal reports EIO once the child has gone
          fds[k].fd = -1;
          --open;
        }
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (inTerminal >= 0) close(inTerminal);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

void WriteAudio(const std::string& path, const TAudio& audio,
                const std::function<void(SNDFILE*)>& prepare) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = audio.rate;
  info.channels = audio.channels;
  info.format = audio.format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  if (prepare) prepare(file);
  EXPECT_EQ(sf_writef_float(file, audio.samples.data(), audio.Frames()), audio.Frames());
  EXPECT_EQ(sf_close(file), 0);
}

TAudio ReadAudio(const std::string& path) {
  TAudio audio;
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return audio;
  audio.rate = info.samplerate;
  audio.channels = info.channels;
  audio.format = info.format;
  if (info.frames == SF_COUNT_MAX) {  // a stream's length is not in its header
    std::vector<float> chunk(size_t(4096) * size_t(info.channels));
    sf_count_t got = 0;
    while ((got = sf_readf_float(file, chunk.data(), 4096)) > 0) {
      audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + got * info.channels);
    }
  } else {
    audio.samples.resize(size_t(info.frames) * size_t(info.channels));
    EXPECT_EQ(sf_readf_float(file, audio.samples.data(), info.frames), info.frames);
  }
  sf_close(file);
  return audio;
}

std::vector<int> ReadIntegers(const std::string& path) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path;
  if (file == nullptr) return {};
  std::vector<int> samples(size_t(info.frames) * size_t(info.channels));
  EXPECT_EQ(sf_readf_int(file, samples.data(), info.frames), info.frames);
  sf_close(file);
  return samples;
}

std::vector<float> TestSignal(int64_t frames, int channels, uint32_t seed) {
  std::vector<float> samples(size_t(frames) * size_t(channels));
  hgtest::TRng rng(seed);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double noise = rng.Signed();
    const double tone = std::sin(double(i / size_t(channels)) * 0.05 * (1 + i % size_t(channels)));
    float value = float(0.6 * tone + 0.4 * noise);
    if (i % 997 == 0) value = 1.0f;
    if (i % 991 == 0) value = -1.0f;
    if (i % 89 == 0) value = 0.0f;
    samples[i] = std::clamp(value, -1.0f, 1.0f);
  }
  return samples;
}

std::vector<float> Sine(int64_t frames, int channels, int rate, double hz, double peak) {
  std::vector<float> samples(size_t(frames) * size_t(channels));
  for (int64_t n = 0; n < frames; ++n) {
    for (int c = 0; c < channels; ++c) {
      samples[size_t(n) * channels + c] = float(peak * std::sin(2.0 * M_PI * hz * n / rate + c));
    }
  }
  return samples;
}

bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Capture(const std::string& command, int* status) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  const int code = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(code) ? WEXITSTATUS(code) : -1;
  return text;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

void CliTest::SetUp() {
  char pattern[] = "/tmp/hg-cli-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder_ = pattern;
}

namespace {

void RemoveTree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    chmod(path.c_str(), 0700);
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") RemoveTree(path + "/" + name);
      }
      closedir(dir);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace

void CliTest::TearDown() {
  if (!folder_.empty()) RemoveTree(folder_);
}

std::vector<std::string> CliTest::Entries() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder_.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

double SummaryValue(const std::string& summary, const std::string& label) {
  const size_t at = summary.find("  " + label + " ");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no '" << label << "' in the summary:\n" << summary;
    return NAN;
  }
  return std::strtod(summary.c_str() + at + label.size() + 2, nullptr);
}

bool TInterruptedRun::Finished() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

bool TInterruptedRun::KilledBy(int signalNumber) const {
  return WIFSIGNALED(status) && WTERMSIG(status) == signalNumber;
}

TInterruptedRun InterruptCli(const std::vector<std::string>& arguments, int signalNumber,
                             const std::function<bool()>& started, int patienceMs,
                             bool ignoredOnEntry) {
  const TArgv argv(arguments);
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit noCore = {0, 0};  // SIGQUIT would dump core
    setrlimit(RLIMIT_CORE, &noCore);
    if (ignoredOnEntry) signal(signalNumber, SIG_IGN);
    execv(HG_CLI_PATH, argv.Get());
    _exit(127);
  }
  TInterruptedRun run;
  for (int i = 0; i < patienceMs && !run.started; ++i) {
    run.started = started();
    if (!run.started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, signalNumber);
  waitpid(child, &run.status, 0);
  return run;
}
