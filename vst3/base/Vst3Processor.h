// SPDX-License-Identifier: MIT
#pragma once

// The processor's side of the VST 3 binary interface: IComponent, IAudioProcessor,
// IProcessContextRequirements, the bus and process records, and the host's parameter
// change lists (IParameterChanges, IParamValueQueue). Natural alignment, the same on
// Linux and Windows; checked below.

#include "Vst3Base.h"

namespace vst3 {

inline constexpr TUID kIComponentIid = MakeTuid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr TUID kIAudioProcessorIid =
    MakeTuid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr TUID kIProcessContextRequirementsIid =
    MakeTuid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr TUID kIParameterChangesIid =
    MakeTuid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr TUID kIParamValueQueueIid =
    MakeTuid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

enum : MediaType { kAudio = 0, kEvent = 1 };
enum : BusDirection { kInput = 0, kOutput = 1 };
enum : BusType { kMain = 0, kAux = 1 };
enum : uint32_t { kDefaultActive = 1, kIsControlVoltage = 2 };
enum : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum : int32_t { kSample32 = 0, kSample64 = 1 };
inline constexpr SpeakerArrangement kArrEmpty = 0;
inline constexpr SpeakerArrangement kArrMono = 0x80000;
inline constexpr SpeakerArrangement kArrStereo = 0x3;
inline constexpr uint32_t kNoTail = 0;

struct BusInfo {
  MediaType mediaType;
  BusDirection direction;
  int32_t channelCount;
  String128 name;
  BusType busType;
  uint32_t flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32_t busIndex;
  int32_t channel;
};

struct ProcessSetup {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32_t numChannels;
  uint64_t silenceFlags;  // bit c: channel c is all zero
  union {
    float** channelBuffers32;
    double** channelBuffers64;
  };
};

struct IParamValueQueueVtbl {
  FUnknownVtbl unknown;
  ParamID(VST3_ABI* getParameterId)(void* self);
  int32_t(VST3_ABI* getPointCount)(void* self);
  tresult(VST3_ABI* getPoint)(void* self, int32_t index, int32_t* sampleOffset, ParamValue* value);
  tresult(VST3_ABI* addPoint)(void* self, int32_t sampleOffset, ParamValue value, int32_t* index);
};
using IParamValueQueue = Interface<IParamValueQueueVtbl>;

struct IParameterChangesVtbl {
  FUnknownVtbl unknown;
  int32_t(VST3_ABI* getParameterCount)(void* self);
  IParamValueQueue*(VST3_ABI* getParameterData)(void* self, int32_t index);
  IParamValueQueue*(VST3_ABI* addParameterData)(void* self, const ParamID* id, int32_t* index);
};
using IParameterChanges = Interface<IParameterChangesVtbl>;

// Read by no effect; declared for the process record's pointers.
struct IEventList;
struct ProcessContext;

struct ProcessData {
  int32_t processMode;
  int32_t symbolicSampleSize;
  int32_t numSamples;
  int32_t numInputs;
  int32_t numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

struct IComponentVtbl {
  IPluginBaseVtbl base;
  tresult(VST3_ABI* getControllerClassId)(void* self, TUID* classId);
  tresult(VST3_ABI* setIoMode)(void* self, IoMode mode);
  int32_t(VST3_ABI* getBusCount)(void* self, MediaType type, BusDirection dir);
  tresult(VST3_ABI* getBusInfo)(void* self, MediaType type, BusDirection dir, int32_t index,
                                BusInfo* bus);
  tresult(VST3_ABI* getRoutingInfo)(void* self, RoutingInfo* inInfo, RoutingInfo* outInfo);
  tresult(VST3_ABI* activateBus)(void* self, MediaType type, BusDirection dir, int32_t index,
                                 TBool state);
  tresult(VST3_ABI* setActive)(void* self, TBool state);
  tresult(VST3_ABI* setState)(void* self, IBStream* state);
  tresult(VST3_ABI* getState)(void* self, IBStream* state);
};

struct IAudioProcessorVtbl {
  FUnknownVtbl unknown;
  tresult(VST3_ABI* setBusArrangements)(void* self, SpeakerArrangement* inputs, int32_t numIns,
                                        SpeakerArrangement* outputs, int32_t numOuts);
  tresult(VST3_ABI* getBusArrangement)(void* self, BusDirection dir, int32_t index,
                                       SpeakerArrangement* arr);
  tresult(VST3_ABI* canProcessSampleSize)(void* self, int32_t symbolicSampleSize);
  uint32_t(VST3_ABI* getLatencySamples)(void* self);
  tresult(VST3_ABI* setupProcessing)(void* self, ProcessSetup* setup);
  tresult(VST3_ABI* setProcessing)(void* self, TBool state);
  tresult(VST3_ABI* process)(void* self, ProcessData* data);
  uint32_t(VST3_ABI* getTailSamples)(void* self);
};

struct IProcessContextRequirementsVtbl {
  FUnknownVtbl unknown;
  uint32_t(VST3_ABI* getProcessContextRequirements)(void* self);
};

static_assert(sizeof(BusInfo) == 276 && alignof(BusInfo) == 4 &&
              offsetof(BusInfo, direction) == 4 && offsetof(BusInfo, channelCount) == 8 &&
              offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8 &&
              offsetof(ProcessSetup, symbolicSampleSize) == 4 &&
              offsetof(ProcessSetup, maxSamplesPerBlock) == 8 &&
              offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8 &&
              offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8 &&
              offsetof(ProcessData, numSamples) == 8 && offsetof(ProcessData, numInputs) == 12 &&
              offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 &&
              offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 &&
              offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(IParamValueQueueVtbl) == 7 * kSlot &&
              offsetof(IParamValueQueueVtbl, getParameterId) == 3 * kSlot &&
              offsetof(IParamValueQueueVtbl, getPoint) == 5 * kSlot &&
              offsetof(IParamValueQueueVtbl, addPoint) == 6 * kSlot);
static_assert(sizeof(IParameterChangesVtbl) == 6 * kSlot &&
              offsetof(IParameterChangesVtbl, getParameterCount) == 3 * kSlot &&
              offsetof(IParameterChangesVtbl, getParameterData) == 4 * kSlot &&
              offsetof(IParameterChangesVtbl, addParameterData) == 5 * kSlot);
static_assert(sizeof(IComponentVtbl) == 14 * kSlot &&
              offsetof(IComponentVtbl, getControllerClassId) == 5 * kSlot &&
              offsetof(IComponentVtbl, setIoMode) == 6 * kSlot &&
              offsetof(IComponentVtbl, getBusCount) == 7 * kSlot &&
              offsetof(IComponentVtbl, getBusInfo) == 8 * kSlot &&
              offsetof(IComponentVtbl, getRoutingInfo) == 9 * kSlot &&
              offsetof(IComponentVtbl, activateBus) == 10 * kSlot &&
              offsetof(IComponentVtbl, setActive) == 11 * kSlot &&
              offsetof(IComponentVtbl, setState) == 12 * kSlot &&
              offsetof(IComponentVtbl, getState) == 13 * kSlot);
static_assert(sizeof(IAudioProcessorVtbl) == 11 * kSlot &&
              offsetof(IAudioProcessorVtbl, setBusArrangements) == 3 * kSlot &&
              offsetof(IAudioProcessorVtbl, getBusArrangement) == 4 * kSlot &&
              offsetof(IAudioProcessorVtbl, canProcessSampleSize) == 5 * kSlot &&
              offsetof(IAudioProcessorVtbl, getLatencySamples) == 6 * kSlot &&
              offsetof(IAudioProcessorVtbl, setupProcessing) == 7 * kSlot &&
              offsetof(IAudioProcessorVtbl, setProcessing) == 8 * kSlot &&
              offsetof(IAudioProcessorVtbl, process) == 9 * kSlot &&
              offsetof(IAudioProcessorVtbl, getTailSamples) == 10 * kSlot);
static_assert(sizeof(IProcessContextRequirementsVtbl) == 4 * kSlot);

}  // namespace vst3
