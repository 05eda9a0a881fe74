// SPDX-License-Identifier: MIT
#include "ReleaseLevel.h"

#include <cstdlib>

namespace hg {
namespace {

// Decided once, while the library is loaded (never on the audio path): AVX2 where the
// processor and the system have it (libgcc's test covers both), unless HG_NO_AVX2 asks
// for the SSE2 form.
bool ChooseWideReleaseLevels() {
#if HG_WIDE_LANES
  const char* const noAvx2 = std::getenv("HG_NO_AVX2");
  if (noAvx2 != nullptr && noAvx2[0] != '\0' && !(noAvx2[0] == '0' && noAvx2[1] == '\0')) {
    return false;
  }
  __builtin_cpu_init();
  return static_cast<bool>(__builtin_cpu_supports("avx2"));
#else
  return false;
#endif
}

}  // namespace

extern const bool detail::kWideChosen = ChooseWideReleaseLevels();

}  // namespace hg
