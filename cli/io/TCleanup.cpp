// SPDX-License-Identifier: MIT
#include "TCleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The registry: every pending temporary file by its id, under one lock.
struct TRegistry {
  std::mutex mutex;
  std::map<int, std::string> paths;
  int nextId = 0;
};

TRegistry& Registry() {
  static TRegistry* registry = new TRegistry;  // never destroyed: the waiter may outlive main
  return *registry;
}

sigset_t CleanupSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kCleanupSignals) {
    sigaddset(&set, signalNumber);
  }
  return set;
}

// Waits for a cleanup signal; then takes the lock for good, removes every pending file
// and ends the program by the signal, with its default action.
void WaitForSignals() {
  const sigset_t set = CleanupSet();
  int signalNumber = 0;
  while (sigwait(&set, &signalNumber) != 0) {
  }
  TRegistry& registry = Registry();
  registry.mutex.lock();
  for (const auto& entry : registry.paths) {
    unlink(entry.second.c_str());
  }
  signal(signalNumber, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);  // not reached: the default action ends the program
}

// Never runs: the signals are blocked in every thread and taken by sigwait. Installed so
// that a signal ignored on entry (a background job's SIGINT) is not discarded.
void Unreached(int) {}

}  // namespace

void TCleanup::BlockSignals() {
  const sigset_t set = CleanupSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void TCleanup::Start() {
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = Unreached;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kCleanupSignals) {
    sigaction(signalNumber, &action, nullptr);
  }
  BlockSignals();
  Registry();
  try {
    std::thread(WaitForSignals).detach();
  } catch (...) {
    // No thread to be had: the signals get their default action, which ends the
    // program at once; a temporary file may be left then.
    for (int signalNumber : kCleanupSignals) {
      signal(signalNumber, SIG_DFL);
    }
    const sigset_t set = CleanupSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
}

int TCleanup::CreateTemporary(std::string& pattern, int flags, int& id) {
  TRegistry& registry = Registry();
  const std::lock_guard<std::mutex> lock(registry.mutex);
  const int descriptor = mkostemp(pattern.data(), flags);
  if (descriptor < 0) {
    id = -1;
    return -1;
  }
  const int code = errno;
  try {
    id = registry.nextId++;
    registry.paths.emplace(id, pattern);
  } catch (...) {
    unlink(pattern.c_str());
    close(descriptor);
    id = -1;
    errno = ENOMEM;
    return -1;
  }
  errno = code;
  return descriptor;
}

bool TCleanup::Rename(int id, const std::string& target, bool noReplace) {
  TRegistry& registry = Registry();
  const std::lock_guard<std::mutex> lock(registry.mutex);
  const auto found = registry.paths.find(id);
  if (found == registry.paths.end()) {
    errno = ENOENT;
    return false;
  }
  const std::string& path = found->second;
  if (!noReplace) {
    if (rename(path.c_str(), target.c_str()) != 0) {
      return false;
    }
  } else if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
      return false;
    }
    // A file system without the no-replace rename: a hard link fails the same way.
    if (link(path.c_str(), target.c_str()) != 0) {
      return false;
    }
    unlink(path.c_str());
  }
  registry.paths.erase(found);
  return true;
}

void TCleanup::Remove(int id) {
  if (id < 0) {
    return;
  }
  TRegistry& registry = Registry();
  const std::lock_guard<std::mutex> lock(registry.mutex);
  const auto found = registry.paths.find(id);
  if (found != registry.paths.end()) {
    unlink(found->second.c_str());
    registry.paths.erase(found);
  }
}
