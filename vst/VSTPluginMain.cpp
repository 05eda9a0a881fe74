// SPDX-License-Identifier: MIT
// The VST 2 entry point: one new effect object per call, or null.
#include <new>

#include "AEffect.h"
#include "TVstLimiter.h"

// Asks the host's VST version first; a host that answers 0 (or gives no callback) gets
// null, as does any call in which the object cannot be made. Nothing is thrown out.
VST_EXPORT AEffect* VST_CALL VSTPluginMain(audioMasterCallback audioMaster) noexcept {
  if (audioMaster == nullptr) {
    return nullptr;
  }
  try {
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
      return nullptr;
    }
    TVstLimiter* effect = new (std::nothrow) TVstLimiter(audioMaster);
    return effect != nullptr ? effect->getAeffect() : nullptr;
  } catch (...) {
    return nullptr;
  }
}
