// SPDX-License-Identifier: MIT
// Counts the calls to the allocation functions (malloc and its relatives, every form of
// operator new and delete) and to pthread_mutex_lock that the whole program makes, the
// loaded library included, while a TCountingScope is open on any thread. The functions
// themselves are replaced in CountingAllocator.cpp by definitions in the executable,
// which the dynamic linker prefers to the C library's for every module.
#pragma once

#include <cstdint>

namespace hgcheck {

struct TCallCounts {
  int64_t allocations = 0;  // malloc, calloc, realloc, memalign forms, operator new
  int64_t releases = 0;     // free, operator delete
  int64_t locks = 0;        // pthread_mutex_lock
};

// The counts gathered since the program started, in scopes only.
TCallCounts CountedCalls();

// Counting is on while at least one scope exists.
class TCountingScope {
 public:
  TCountingScope();
  ~TCountingScope();
  TCountingScope(const TCountingScope&) = delete;
  TCountingScope& operator=(const TCountingScope&) = delete;
};

}  // namespace hgcheck
