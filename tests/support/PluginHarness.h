// SPDX-License-Identifier: MIT
// The effect of the built library (loaded by path, hg_dynload.h) for the reliability
// tests (soak, real-time safety, threads) and the benchmark: a host callback that answers
// from plain values and records nothing (so it allocates nothing and may be called from
// several threads), and a thin wrapper around one effect record, through the effect's own
// declarations (AEffect.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "AEffect.h"
#include "hg_dynload.h"

namespace hgtest {

using MainProc = AEffect*(VST_CALL*)(audioMasterCallback);

// The host's answers, shared by every effect of the program: VST version 2400, the
// sample rate below, and the pin answer below ("connected" unless set otherwise).
inline std::atomic<intptr_t> g_hostSampleRate{48000};
// The answer to the pin query: 0 (connected) unless a program sets it otherwise.
inline std::atomic<intptr_t> g_hostPinAnswer{0};

inline intptr_t VST_CALL HostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  switch (opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterGetSampleRate:
      return g_hostSampleRate.load(std::memory_order_relaxed);
    case audioMasterPinConnected:
      return g_hostPinAnswer.load(std::memory_order_relaxed);
    default:
      return 0;
  }
}

// One effect made through VSTPluginMain, closed when the wrapper ends.
class TEffect {
 public:
  TEffect() : effect_(TLibrary::Get().PluginMain<MainProc>()(&HostCallback)) {}
  ~TEffect() {
    if (effect_ != nullptr) {
      Dispatch(effClose);
    }
  }
  TEffect(const TEffect&) = delete;
  TEffect& operator=(const TEffect&) = delete;

  bool Valid() const { return effect_ != nullptr; }
  AEffect* Record() const { return effect_; }

  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  }
  void SetParameter(int32_t index, float value) { effect_->setParameter(effect_, index, value); }
  float GetParameter(int32_t index) { return effect_->getParameter(effect_, index); }
  void ProcessReplacing(float** inputs, float** outputs, int32_t frames) {
    effect_->processReplacing(effect_, inputs, outputs, frames);
  }
  void Resume() { Dispatch(effMainsChanged, 0, 1); }
  void Suspend() { Dispatch(effMainsChanged, 0, 0); }
  void SetProgram(int32_t program) { Dispatch(effSetProgram, 0, program); }

 private:
  AEffect* effect_;
};

}  // namespace hgtest
