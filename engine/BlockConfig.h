// SPDX-License-Identifier: MIT
// What the files of the block-wise loop share (BlockProcess.cpp and the headers it draws
// on): the instruction set, the sizes of its steps and stretches, its one optimiser
// barrier and the checks of its equality argument.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// GCC and Clang only (vector attributes, empty asm statements); MSVC builds of the
// product go through mingw-w64 or clang-cl.
#if defined(_MSC_VER) && !defined(__clang__)
#error "the block-wise loop is written for GCC and Clang"
#endif

// SSE2, the x86_64 baseline, where there is; HG_BLOCK_SCALAR asks for the literal sample
// step alone (the tests build it so too).
#if defined(__SSE2__) && !defined(HG_BLOCK_SCALAR)
#include <emmintrin.h>
#define HG_BLOCK_SSE2 1
#else
#define HG_BLOCK_SSE2 0
#endif

// The optimiser barrier: an empty asm statement that takes the vector variable v as
// read and rewritten, so the compiler no longer knows its value. Knowing it, a compiler
// may rebuild a constant in every group instead of keeping it in a register, or, where
// it can prove a lane's gain is 1.0, replace the selection of the unscaled cell by the
// product (x * 1.0 is x for every value but a signalling NaN, which the product quiets).
#define HG_OPAQUE(v) __asm__("" : "+x"(v))

// The conditions the equality argument of BlockProcess.cpp rests on, checked where the
// loop relies on them when HG_BLOCK_CHECKS is defined (the reference tests' and the
// fuzzers' builds): a failed check names the condition and aborts. Otherwise a check is
// not compiled at all, and its condition is not evaluated.
#if defined(HG_BLOCK_CHECKS)
#define HG_BLOCK_CHECK(condition, what) \
  ((condition) ? static_cast<void>(0) : ::hg::block::CheckFailed(what, __FILE__, __LINE__))
#else
#define HG_BLOCK_CHECK(condition, what) static_cast<void>(0)
#endif

namespace hg::block {

[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: block loop check failed: %s\n", file, line, what);
  std::abort();
}

// Rings shorter than this take every sample one by one.
inline constexpr int32_t kGroupRing = 32;
// Samples of a group around a crossing, and of a step while none crosses.
inline constexpr int32_t kGroup = 8;
inline constexpr int32_t kStep = 2 * kGroup;
// A group is taken whole while the half-wave its first crossing ends reaches at most
// N - kGroupReach cells back: then the pass stays clear of the group's output cells,
// which lie up to kGroup cells after the crossing.
inline constexpr int64_t kGroupReach = kGroup + 1;
// Cells kept clear beyond the samples still to come while a half-wave waits.
inline constexpr int64_t kWaitMargin = kStep;
// The most samples one stretch takes: the per-cell gains of its half-waves' passes are
// held in a buffer of this size (and two groups more).
inline constexpr int32_t kMaxStretch = 1024;
static_assert(kMaxStretch % kGroup == 0, "a stretch of kMaxStretch ends on a whole group");
static_assert(kGroupRing > kGroupReach + kGroup, "a ring must hold a group and its reach");

}  // namespace hg::block
