// SPDX-License-Identifier: MIT
#include "Vst3Base.h"

#include <cstring>

namespace vst3 {

bool SameTuid(const void* id, const TUID& tuid) {
  return id != nullptr && std::memcmp(id, tuid.bytes, sizeof tuid.bytes) == 0;
}

}  // namespace vst3
