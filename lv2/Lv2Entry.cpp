// SPDX-License-Identifier: MIT
// The LV2 entry point and the descriptor's functions: each forwards to TLv2Limiter. None
// throws.
#include <lv2/core/lv2.h>

#include "Lv2Ports.h"
#include "TLv2Limiter.h"

namespace {

// A cast from void* checks nothing, so this holds only for handles that came from the two
// instantiate functions below.
TLv2Limiter* Of(LV2_Handle handle) { return static_cast<TLv2Limiter*>(handle); }

LV2_Handle InstantiateStereo(const LV2_Descriptor*, double rate, const char*,
                             const LV2_Feature* const*) noexcept {
  return TLv2Limiter::Create(rate, 2);
}

LV2_Handle InstantiateMono(const LV2_Descriptor*, double rate, const char*,
                           const LV2_Feature* const*) noexcept {
  return TLv2Limiter::Create(rate, 1);
}

void ConnectPort(LV2_Handle handle, uint32_t port, void* data) noexcept {
  Of(handle)->ConnectPort(port, data);
}
void Activate(LV2_Handle handle) noexcept { Of(handle)->Activate(); }
void Run(LV2_Handle handle, uint32_t numSamples) noexcept { Of(handle)->Run(numSamples); }
void Deactivate(LV2_Handle handle) noexcept { Of(handle)->Deactivate(); }
void Cleanup(LV2_Handle handle) noexcept { delete Of(handle); }
const void* ExtensionData(const char*) noexcept { return nullptr; }

const LV2_Descriptor kDescriptors[2] = {
    {kStereoUri, InstantiateStereo, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
    {kMonoUri, InstantiateMono, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
};

}  // namespace

// lv2.h declares it without noexcept, so none can be added here; it
// only indexes a constant table, and the functions it hands out are noexcept.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  // Hosts count up from 0 until they get null: 0 gives stereo, 1 mono, 2 ends the list.
  return index < 2 ? &kDescriptors[index] : nullptr;
}
