// The built library loaded by path, as a host loads it, for the reliability tests (soak,
// real-time safety, threads): the nine C functions and VSTPluginMain, a host callback
// that answers from plain values and records nothing (so it allocates nothing and may
// be called from several threads), and a thin wrapper around one effect record.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "AEffect.h"
#include "harrowgleam.h"
#include "hg_dynload.h"

namespace hgcheck {

struct Library {
  using CreateProc = HG_Instance*(HG_CALL*)(void);
  using ReleaseProc = void(HG_CALL*)(HG_Instance*);
  using OnStartProc = uint8_t(HG_CALL*)(HG_Instance*, int32_t, int32_t);
  using ProcessProc = int32_t(HG_CALL*)(HG_Instance*, const float* const*, float* const*,
                                        int32_t);
  using OnStopProc = uint8_t(HG_CALL*)(HG_Instance*, uint8_t, float* const*, int32_t,
                                       int32_t*);
  using HeldProc = int32_t(HG_CALL*)(HG_Instance*);
  using SizeProc = int32_t(HG_CALL*)(HG_Instance*, int32_t);
  using SetParametersProc = void(HG_CALL*)(HG_Instance*, float, float, int32_t);
  using MainProc = AEffect*(VST_CALL*)(audioMasterCallback);

  hg_library handle = nullptr;
  CreateProc Create = nullptr;
  ReleaseProc Release = nullptr;
  OnStartProc OnStart = nullptr;
  ProcessProc Process = nullptr;
  OnStopProc OnStop = nullptr;
  HeldProc GetNumSamplesInDelayLine = nullptr;
  SizeProc GetSizeDelayLine = nullptr;
  SetParametersProc SetParameters = nullptr;
  MainProc PluginMain = nullptr;

  // Loaded once per program from HG_LIBRARY_PATH (HG_LIBRARY in the environment wins).
  static const Library& Get() {
    static const Library library;
    return library;
  }

  bool Complete() const {
    return handle != nullptr && Create != nullptr && Release != nullptr && OnStart != nullptr &&
           Process != nullptr && OnStop != nullptr && GetNumSamplesInDelayLine != nullptr &&
           GetSizeDelayLine != nullptr && SetParameters != nullptr && PluginMain != nullptr;
  }

 private:
  template <class T>
  void Find(T& proc, const char* name) {
    proc = reinterpret_cast<T>(hg_library_symbol(handle, name));
  }

  Library() {
    const char* path = std::getenv("HG_LIBRARY");
    handle = hg_library_open(path != nullptr ? path : HG_LIBRARY_PATH);
    if (handle == nullptr) {
      return;
    }
    Find(Create, "HG_Create");
    Find(Release, "HG_Release");
    Find(OnStart, "HG_OnStart");
    Find(Process, "HG_Process");
    Find(OnStop, "HG_OnStop");
    Find(GetNumSamplesInDelayLine, "HG_GetNumSamplesInDelayLine");
    Find(GetSizeDelayLine, "HG_GetSizeDelayLine");
    Find(SetParameters, "HG_SetParameters");
    Find(PluginMain, "VSTPluginMain");
  }
};

// A small linear congruential generator for material and automation: the same sequence
// everywhere, and it allocates nothing.
struct Rng {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }
  // Uniform in [0, 1).
  float Unit() { return static_cast<float>(Next()) / 16777216.0f; }
};

// The host's answers, shared by every effect of the program: VST version 2400, the
// sample rate below, and the pin answer below ("connected" unless set otherwise).
inline std::atomic<intptr_t> g_hostSampleRate{48000};
// The answer to the pin query: 0 (connected) unless a program sets it otherwise.
inline std::atomic<intptr_t> g_hostPinAnswer{0};

inline intptr_t VST_CALL HostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*,
                                      float) {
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
class Effect {
 public:
  Effect() : effect_(Library::Get().PluginMain(&HostCallback)) {}
  ~Effect() {
    if (effect_ != nullptr) {
      Dispatch(effClose);
    }
  }
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  bool Valid() const { return effect_ != nullptr; }
  AEffect* Record() const { return effect_; }

  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0,
                    void* ptr = nullptr, float opt = 0.0f) {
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

}  // namespace hgcheck
