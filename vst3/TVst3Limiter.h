// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "EffectParameters.h"
#include "TEffect.h"
#include "TVst3Changes.h"
#include "Vst3Controller.h"
#include "Vst3Parameters.h"
#include "Vst3Processor.h"

// One VST 3 plug-in object: the processor (IComponent, IAudioProcessor,
// IProcessContextRequirements) and its own edit controller (IEditController) in one,
// translating the host's calls to the effect layer. Vst3Plugin.cpp holds the vtables,
// whose functions call these; every one refuses a call in a state the interface does
// not allow (kNotInitialized before initialize or setupProcessing, kResultFalse where
// the state forbids it) or with a null or out-of-range argument (kInvalidArgument).
//   faces     : one interface pointer per interface, each pointing back here
//   refs      : references the host holds; the object deletes itself at 0
//   context, handler : the host's objects, each with one reference of ours while kept
//   effect    : the effect for the current channel count (1 or 2): values, engine,
//               latency, state; replaced (values kept) when the arrangement changes
//   rate, maxBlock, setUp : the last setupProcessing
//   active, processing : the host's setActive and setProcessing
//   controlled: the controller's normalised values, by display index, set by the host
//               (setParamNormalized, setComponentState) and by a state load; the
//               processor's own values and bypass are the effect's, set by the process
//               calls' points
//   reported  : the latency the host last read, -1 before it read one
class TVst3Limiter {
 public:
  template <class Vtbl>
  struct TFace {
    const Vtbl* vtbl;
    TVst3Limiter* owner;
  };

  TFace<vst3::IComponentVtbl> component;
  TFace<vst3::IAudioProcessorVtbl> processor;
  TFace<vst3::IProcessContextRequirementsVtbl> requirements;
  TFace<vst3::IEditControllerVtbl> controller;

  // Allocates the effect (throws std::bad_alloc when memory runs out); one reference.
  TVst3Limiter();
  ~TVst3Limiter();
  TVst3Limiter(const TVst3Limiter&) = delete;
  TVst3Limiter& operator=(const TVst3Limiter&) = delete;

  // Any thread.
  vst3::tresult QueryInterface(const vst3::TUID* iid, void** obj);
  uint32_t AddRef();
  uint32_t Release();

  // Main thread.
  vst3::tresult Initialize(vst3::FUnknown* context);
  vst3::tresult Terminate();
  int32_t BusCount(vst3::MediaType type, vst3::BusDirection dir) const;
  vst3::tresult BusInfo(vst3::MediaType type, vst3::BusDirection dir, int32_t index,
                        vst3::BusInfo* bus) const;
  vst3::tresult ActivateBus(vst3::MediaType type, vst3::BusDirection dir, int32_t index) const;
  // Allocates (true) and frees (false); tells the host when the latency it read changed.
  vst3::tresult SetActive(bool state);
  // Main thread, any time after initialize, also while processing runs.
  vst3::tresult SetState(vst3::IBStream* stream);
  vst3::tresult GetState(vst3::IBStream* stream) const;

  // Main thread, inactive: mono or stereo, inputs equal to outputs.
  vst3::tresult SetBusArrangements(const vst3::SpeakerArrangement* inputs, int32_t numIns,
                                   const vst3::SpeakerArrangement* outputs, int32_t numOuts);
  vst3::tresult BusArrangement(vst3::BusDirection dir, int32_t index,
                               vst3::SpeakerArrangement* arr) const;
  // N - 1 for the rate of the last setupProcessing, 0 before; the tail is the same.
  uint32_t Latency();
  uint32_t Tail() const;
  vst3::tresult SetupProcessing(const vst3::ProcessSetup* setup);
  // Any thread the host processes on: true empties the delay lines.
  vst3::tresult SetProcessing(bool state);
  // Audio thread, active: the block cut at every parameter point. No allocation, no
  // lock, no library call.
  vst3::tresult Process(vst3::ProcessData* data);

  // Main thread; the controller's side.
  vst3::tresult SetComponentState(vst3::IBStream* stream);
  vst3::tresult ParameterInfo(int32_t index, vst3::ParameterInfo* info) const;
  vst3::tresult StringByValue(vst3::ParamID id, vst3::ParamValue value, vst3::char16* string) const;
  vst3::tresult ValueByString(vst3::ParamID id, const vst3::char16* string,
                              vst3::ParamValue* value) const;
  vst3::ParamValue ToPlain(vst3::ParamID id, vst3::ParamValue value) const;
  vst3::ParamValue ToNormalized(vst3::ParamID id, vst3::ParamValue plain) const;
  vst3::ParamValue Normalized(vst3::ParamID id) const;
  vst3::tresult SetNormalized(vst3::ParamID id, vst3::ParamValue value);
  vst3::tresult SetComponentHandler(vst3::FUnknown* handler);

 private:
  void TakeControllerValues();

  std::atomic<uint32_t> refs_{1};
  vst3::FUnknown* context_ = nullptr;
  vst3::IComponentHandler* handler_ = nullptr;
  std::unique_ptr<TEffect> effect_;
  int32_t channels_ = 2;
  bool initialized_ = false;
  bool setUp_ = false;
  double rate_ = 0.0;
  int32_t maxBlock_ = 0;
  bool active_ = false;
  std::atomic<bool> processing_{false};
  std::atomic<double> controlled_[kVst3ParamCount];  // by display index
  int32_t reported_ = -1;
  TVst3Changes changes_;
};
