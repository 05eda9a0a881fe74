// SPDX-License-Identifier: MIT
// Replacements of the allocation functions and of pthread_mutex_lock for the whole
// program (glibc only): each notes the call when counting is on, then forwards to the C
// library's own implementation (__libc_malloc and its relatives; the real
// pthread_mutex_lock, looked up once at start-up).
#include "CountingAllocator.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<int32_t> g_scopes{0};
std::atomic<int64_t> g_allocations{0};
std::atomic<int64_t> g_releases{0};
std::atomic<int64_t> g_locks{0};

void NoteAllocation() {
  if (g_scopes.load(std::memory_order_relaxed) > 0) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  }
}

void NoteRelease() {
  if (g_scopes.load(std::memory_order_relaxed) > 0) {
    g_releases.fetch_add(1, std::memory_order_relaxed);
  }
}

using LockProc = int (*)(pthread_mutex_t*);

LockProc RealLock() {
  static const LockProc real = reinterpret_cast<LockProc>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  return real;
}

// Looked up before main, while nothing counts.
const LockProc g_lookedUp = RealLock();

void* NewOrThrow(size_t size) {
  void* block = __libc_malloc(size != 0 ? size : 1);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

void* AlignedNewOrThrow(size_t size, std::align_val_t alignment) {
  void* block = __libc_memalign(static_cast<size_t>(alignment), size != 0 ? size : 1);
  if (block == nullptr) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

namespace hgcheck {

TCallCounts CountedCalls() {
  TCallCounts counts;
  counts.allocations = g_allocations.load();
  counts.releases = g_releases.load();
  counts.locks = g_locks.load();
  return counts;
}

TCountingScope::TCountingScope() { g_scopes.fetch_add(1); }
TCountingScope::~TCountingScope() { g_scopes.fetch_sub(1); }

}  // namespace hgcheck

extern "C" {

void* malloc(size_t size) {
  NoteAllocation();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  NoteAllocation();
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  NoteAllocation();
  return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size) {
  NoteAllocation();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  NoteAllocation();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  NoteAllocation();
  void* result = __libc_memalign(alignment, size);
  if (result == nullptr) {
    return ENOMEM;
  }
  *block = result;
  return 0;
}

void* valloc(size_t size) {
  NoteAllocation();
  return __libc_valloc(size);
}

void* pvalloc(size_t size) {
  NoteAllocation();
  return __libc_pvalloc(size);
}

void free(void* block) {
  if (block != nullptr) {
    NoteRelease();
  }
  __libc_free(block);
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
  if (g_scopes.load(std::memory_order_relaxed) > 0) {
    g_locks.fetch_add(1, std::memory_order_relaxed);
  }
  return RealLock()(mutex);
}

}  // extern "C"

void* operator new(size_t size) {
  NoteAllocation();
  return NewOrThrow(size);
}
void* operator new[](size_t size) {
  NoteAllocation();
  return NewOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  NoteAllocation();
  return __libc_malloc(size != 0 ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  NoteAllocation();
  return __libc_malloc(size != 0 ? size : 1);
}
void* operator new(size_t size, std::align_val_t alignment) {
  NoteAllocation();
  return AlignedNewOrThrow(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  NoteAllocation();
  return AlignedNewOrThrow(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  NoteAllocation();
  return __libc_memalign(static_cast<size_t>(alignment), size != 0 ? size : 1);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  NoteAllocation();
  return __libc_memalign(static_cast<size_t>(alignment), size != 0 ? size : 1);
}

void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete(void* block, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  free(block);
}
