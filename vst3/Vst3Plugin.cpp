// SPDX-License-Identifier: MIT
// The plug-in object's four vtables. Each function finds the object through the
// interface pointer it is called on (a Face, which points back to it) and calls the
// object; none lets an exception out.
#include "Vst3Plugin.h"

#include <new>

#include "TVst3Limiter.h"

using namespace vst3;

namespace {

template <class Vtbl>
TVst3Limiter& Of(void* self) {
  return *static_cast<TVst3Limiter::TFace<Vtbl>*>(self)->owner;
}

// FUnknown, the same for every face.
template <class Vtbl>
tresult VST3_ABI QueryInterface(void* self, const TUID* iid, void** obj) noexcept {
  return Of<Vtbl>(self).QueryInterface(iid, obj);
}
template <class Vtbl>
uint32_t VST3_ABI AddRef(void* self) noexcept {
  return Of<Vtbl>(self).AddRef();
}
template <class Vtbl>
uint32_t VST3_ABI Release(void* self) noexcept {
  return Of<Vtbl>(self).Release();
}
template <class Vtbl>
constexpr FUnknownVtbl kUnknown = {QueryInterface<Vtbl>, AddRef<Vtbl>, Release<Vtbl>};

// IPluginBase, on the component and on the controller: one object, initialised once.
template <class Vtbl>
tresult VST3_ABI Initialize(void* self, FUnknown* context) noexcept {
  return Of<Vtbl>(self).Initialize(context);
}
template <class Vtbl>
tresult VST3_ABI Terminate(void* self) noexcept {
  return Of<Vtbl>(self).Terminate();
}

using C = IComponentVtbl;
tresult VST3_ABI GetControllerClassId(void*, TUID*) noexcept { return kNotImplemented; }
tresult VST3_ABI SetIoMode(void*, IoMode) noexcept { return kResultOk; }
int32_t VST3_ABI GetBusCount(void* self, MediaType type, BusDirection dir) noexcept {
  return Of<C>(self).BusCount(type, dir);
}
tresult VST3_ABI GetBusInfo(void* self, MediaType type, BusDirection dir, int32_t index,
                            BusInfo* bus) noexcept {
  return Of<C>(self).BusInfo(type, dir, index, bus);
}
tresult VST3_ABI GetRoutingInfo(void*, RoutingInfo*, RoutingInfo*) noexcept {
  return kNotImplemented;
}
tresult VST3_ABI ActivateBus(void* self, MediaType type, BusDirection dir, int32_t index,
                             TBool) noexcept {
  return Of<C>(self).ActivateBus(type, dir, index);
}
tresult VST3_ABI SetActive(void* self, TBool state) noexcept {
  return Of<C>(self).SetActive(state != 0);
}
tresult VST3_ABI SetState(void* self, IBStream* state) noexcept {
  return Of<C>(self).SetState(state);
}
tresult VST3_ABI GetState(void* self, IBStream* state) noexcept {
  return Of<C>(self).GetState(state);
}

using P = IAudioProcessorVtbl;
tresult VST3_ABI SetBusArrangements(void* self, SpeakerArrangement* inputs, int32_t numIns,
                                    SpeakerArrangement* outputs, int32_t numOuts) noexcept {
  return Of<P>(self).SetBusArrangements(inputs, numIns, outputs, numOuts);
}
tresult VST3_ABI GetBusArrangement(void* self, BusDirection dir, int32_t index,
                                   SpeakerArrangement* arr) noexcept {
  return Of<P>(self).BusArrangement(dir, index, arr);
}
tresult VST3_ABI CanProcessSampleSize(void*, int32_t size) noexcept {
  return size == kSample32 ? kResultTrue : kResultFalse;
}
uint32_t VST3_ABI GetLatencySamples(void* self) noexcept { return Of<P>(self).Latency(); }
tresult VST3_ABI SetupProcessing(void* self, ProcessSetup* setup) noexcept {
  return Of<P>(self).SetupProcessing(setup);
}
tresult VST3_ABI SetProcessing(void* self, TBool state) noexcept {
  return Of<P>(self).SetProcessing(state != 0);
}
tresult VST3_ABI Process(void* self, ProcessData* data) noexcept {
  return Of<P>(self).Process(data);
}
uint32_t VST3_ABI GetTailSamples(void* self) noexcept { return Of<P>(self).Tail(); }

// The limiter reads nothing of the process context.
uint32_t VST3_ABI GetProcessContextRequirements(void*) noexcept { return 0; }

using E = IEditControllerVtbl;
tresult VST3_ABI SetComponentState(void* self, IBStream* state) noexcept {
  return Of<E>(self).SetComponentState(state);
}
// The controller keeps no state of its own.
tresult VST3_ABI ControllerSetState(void*, IBStream* state) noexcept {
  return state != nullptr ? kResultOk : kInvalidArgument;
}
tresult VST3_ABI ControllerGetState(void*, IBStream* state) noexcept {
  return state != nullptr ? kResultOk : kInvalidArgument;
}
int32_t VST3_ABI GetParameterCount(void*) noexcept { return static_cast<int32_t>(kVst3ParamCount); }
tresult VST3_ABI GetParameterInfo(void* self, int32_t index, ParameterInfo* info) noexcept {
  return Of<E>(self).ParameterInfo(index, info);
}
tresult VST3_ABI GetParamStringByValue(void* self, ParamID id, ParamValue value,
                                       char16* string) noexcept {
  return Of<E>(self).StringByValue(id, value, string);
}
tresult VST3_ABI GetParamValueByString(void* self, ParamID id, char16* string,
                                       ParamValue* value) noexcept {
  return Of<E>(self).ValueByString(id, string, value);
}
ParamValue VST3_ABI NormalizedParamToPlain(void* self, ParamID id, ParamValue value) noexcept {
  return Of<E>(self).ToPlain(id, value);
}
ParamValue VST3_ABI PlainParamToNormalized(void* self, ParamID id, ParamValue plain) noexcept {
  return Of<E>(self).ToNormalized(id, plain);
}
ParamValue VST3_ABI GetParamNormalized(void* self, ParamID id) noexcept {
  return Of<E>(self).Normalized(id);
}
tresult VST3_ABI SetParamNormalized(void* self, ParamID id, ParamValue value) noexcept {
  return Of<E>(self).SetNormalized(id, value);
}
tresult VST3_ABI SetComponentHandler(void* self, FUnknown* handler) noexcept {
  return Of<E>(self).SetComponentHandler(handler);
}
// No editor of its own: hosts show their generic one.
void* VST3_ABI CreateView(void*, FIDString) noexcept { return nullptr; }

}  // namespace

extern const IComponentVtbl kVst3ComponentVtbl = {
    {kUnknown<C>, Initialize<C>, Terminate<C>},
    GetControllerClassId,
    SetIoMode,
    GetBusCount,
    GetBusInfo,
    GetRoutingInfo,
    ActivateBus,
    SetActive,
    SetState,
    GetState,
};
extern const IAudioProcessorVtbl kVst3ProcessorVtbl = {
    kUnknown<P>,     SetBusArrangements, GetBusArrangement, CanProcessSampleSize, GetLatencySamples,
    SetupProcessing, SetProcessing,      Process,           GetTailSamples,
};
extern const IProcessContextRequirementsVtbl kVst3RequirementsVtbl = {
    kUnknown<IProcessContextRequirementsVtbl>,
    GetProcessContextRequirements,
};
extern const IEditControllerVtbl kVst3ControllerVtbl = {
    {kUnknown<E>, Initialize<E>, Terminate<E>},
    SetComponentState,
    ControllerSetState,
    ControllerGetState,
    GetParameterCount,
    GetParameterInfo,
    GetParamStringByValue,
    GetParamValueByString,
    NormalizedParamToPlain,
    PlainParamToNormalized,
    GetParamNormalized,
    SetParamNormalized,
    SetComponentHandler,
    CreateView,
};

tresult CreateVst3Limiter(const void* iid, void** obj) {
  if (obj == nullptr) {
    return kInvalidArgument;
  }
  *obj = nullptr;
  TVst3Limiter* plugin = nullptr;
  try {
    plugin = new TVst3Limiter();
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  const tresult result = plugin->QueryInterface(static_cast<const TUID*>(iid), obj);
  plugin->Release();  // the construction's reference: freed here when iid was refused
  return result;
}
