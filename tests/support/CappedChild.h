// SPDX-License-Identifier: MIT
#pragma once

// Allocation failure provoked without exhausting the machine: a test body run in a child
// process whose address space is capped at 256 MiB. POSIX only, and not under a
// sanitizer, whose shadow memory does not fit the cap: HG_CAPPED_CHILD is defined where
// hgtest::InCappedChild exists.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HG_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HG_UNDER_SANITIZER 1
#endif
#endif

#if !defined(_WIN32) && !defined(HG_UNDER_SANITIZER)
#define HG_CAPPED_CHILD 1

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hgtest {

// Runs body in the capped child and returns its exit code; a child ended by signal S
// gives 100 + S.
inline int InCappedChild(int (*body)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 256ull << 20;
    setrlimit(RLIMIT_AS, &limit);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace hgtest

#endif
