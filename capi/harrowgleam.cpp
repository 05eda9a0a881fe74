// SPDX-License-Identifier: MIT
// The exported C functions: each a thin entry into one engine operation. Nothing is
// thrown across them; a null instance is refused by every one.
#include "harrowgleam.h"

#include <new>

#include "TLimiter.h"

namespace {

TLimiter* Engine(HG_Instance* instance) { return reinterpret_cast<TLimiter*>(instance); }

}  // namespace

extern "C" {

HG_API HG_Instance* HG_CALL HG_Create(void) HG_NOEXCEPT {
  return reinterpret_cast<HG_Instance*>(new (std::nothrow) TLimiter());
}

HG_API void HG_CALL HG_Release(HG_Instance* instance) HG_NOEXCEPT { delete Engine(instance); }

HG_API uint8_t HG_CALL HG_OnStart(HG_Instance* instance, int32_t sampleRate,
                                  int32_t numChannels) HG_NOEXCEPT {
  if (instance == nullptr) {
    return 0;
  }
  return Engine(instance)->OnStart(sampleRate, numChannels) ? 1 : 0;
}

HG_API int32_t HG_CALL HG_Process(HG_Instance* instance, const float* const* inputs,
                                  float* const* outputs, int32_t numSamples) HG_NOEXCEPT {
  if (instance == nullptr) {
    return 0;
  }
  return Engine(instance)->Process(inputs, outputs, numSamples);
}

HG_API uint8_t HG_CALL HG_OnStop(HG_Instance* instance, uint8_t drain, float* const* destinations,
                                 int32_t offset, int32_t* countOut) HG_NOEXCEPT {
  if (countOut != nullptr) {
    *countOut = 0;
  }
  if (instance == nullptr) {
    return 0;
  }
  return Engine(instance)->OnStop(drain != 0, destinations, offset, countOut) ? 1 : 0;
}

HG_API int32_t HG_CALL HG_FlushBuffers(HG_Instance* instance, const float* const* sources,
                                       int32_t count, int32_t reserved, float* const* destinations,
                                       int32_t offset) HG_NOEXCEPT {
  if (instance == nullptr) {
    return 0;
  }
  return Engine(instance)->FlushBuffers(sources, count, reserved, destinations, offset);
}

HG_API int32_t HG_CALL HG_GetSizeDelayLine(HG_Instance* instance, int32_t sampleRate) HG_NOEXCEPT {
  (void)instance;
  return TLimiter::GetSizeDelayLine(sampleRate);
}

HG_API int32_t HG_CALL HG_GetNumSamplesInDelayLine(HG_Instance* instance) HG_NOEXCEPT {
  if (instance == nullptr) {
    return 0;
  }
  return Engine(instance)->GetNumSamplesInDelayLine();
}

HG_API void HG_CALL HG_SetParameters(HG_Instance* instance, float inputGain, float outCeiling,
                                     int32_t softnessStep) HG_NOEXCEPT {
  if (instance == nullptr) {
    return;
  }
  int32_t step = softnessStep;
  if (step < -5) {
    step = -5;
  } else if (step > 5) {
    step = 5;
  }
  TLimiter& engine = *Engine(instance);
  StoreSetting(engine.inputGain, inputGain);
  StoreSetting(engine.outCeiling, outCeiling);
  StoreSetting(engine.softness, SoftnessTable[step + 5]);
}

}  // extern "C"
