// SPDX-License-Identifier: MIT
#include "TVst3Limiter.h"

#include <cmath>
#include <new>

#include "EffectState.h"
#include "Vst3Parameters.h"
#include "Vst3Stream.h"
#include "Vst3Text.h"

using namespace vst3;

namespace {

constexpr int32_t kTextBytes = 64;

bool IsMainAudio(MediaType type, BusDirection dir, int32_t index) {
  return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

}  // namespace

TVst3Limiter::TVst3Limiter() : effect_(std::make_unique<TEffect>(2)) {
  extern const IComponentVtbl kVst3ComponentVtbl;
  extern const IAudioProcessorVtbl kVst3ProcessorVtbl;
  extern const IProcessContextRequirementsVtbl kVst3RequirementsVtbl;
  extern const IEditControllerVtbl kVst3ControllerVtbl;
  component = {&kVst3ComponentVtbl, this};
  processor = {&kVst3ProcessorVtbl, this};
  requirements = {&kVst3RequirementsVtbl, this};
  controller = {&kVst3ControllerVtbl, this};
  TakeControllerValues();
}

TVst3Limiter::~TVst3Limiter() {
  // A host that releases without terminate: what initialize and the handler's setter
  // took is given back.
  Terminate();
  SetComponentHandler(nullptr);
}

tresult TVst3Limiter::QueryInterface(const TUID* iid, void** obj) {
  if (obj == nullptr) {
    return kInvalidArgument;
  }
  void* face = nullptr;
  // One pointer for FUnknown whichever interface is asked: the component's.
  if (SameTuid(iid, kFUnknownIid) || SameTuid(iid, kIPluginBaseIid) ||
      SameTuid(iid, kIComponentIid)) {
    face = &component;
  } else if (SameTuid(iid, kIAudioProcessorIid)) {
    face = &processor;
  } else if (SameTuid(iid, kIProcessContextRequirementsIid)) {
    face = &requirements;
  } else if (SameTuid(iid, kIEditControllerIid)) {
    face = &controller;
  }
  *obj = face;
  if (face == nullptr) {
    return kNoInterface;
  }
  AddRef();
  return kResultOk;
}

uint32_t TVst3Limiter::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t TVst3Limiter::Release() {
  const uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    delete this;
  }
  return left;
}

tresult TVst3Limiter::Initialize(FUnknown* context) {
  if (initialized_) {
    return kResultFalse;
  }
  if (context != nullptr && context->vtbl != nullptr) {
    context->vtbl->addRef(context);
    context_ = context;
  }
  initialized_ = true;
  return kResultOk;
}

tresult TVst3Limiter::Terminate() {
  if (!initialized_) {
    return kResultFalse;
  }
  if (active_) {
    effect_->Deactivate();
    active_ = false;
  }
  processing_.store(false);
  SetComponentHandler(nullptr);
  if (context_ != nullptr) {
    context_->vtbl->release(context_);
    context_ = nullptr;
  }
  initialized_ = false;
  setUp_ = false;
  return kResultOk;
}

int32_t TVst3Limiter::BusCount(MediaType type, BusDirection dir) const {
  return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult TVst3Limiter::BusInfo(MediaType type, BusDirection dir, int32_t index,
                              vst3::BusInfo* bus) const {
  if (bus == nullptr || !IsMainAudio(type, dir, index)) {
    return kInvalidArgument;
  }
  bus->mediaType = type;
  bus->direction = dir;
  bus->channelCount = channels_;
  const char* name = channels_ == 2 ? (dir == kInput ? "Stereo In" : "Stereo Out")
                                    : (dir == kInput ? "Mono In" : "Mono Out");
  CopyToUtf16(bus->name, name, kString128Units);
  bus->busType = kMain;
  bus->flags = kDefaultActive;
  return kResultOk;
}

tresult TVst3Limiter::ActivateBus(MediaType type, BusDirection dir, int32_t index) const {
  return IsMainAudio(type, dir, index) ? kResultOk : kInvalidArgument;
}

tresult TVst3Limiter::SetActive(bool state) {
  if (!initialized_ || (state && !setUp_)) {
    return kNotInitialized;
  }
  if (!state) {
    effect_->Deactivate();
    active_ = false;
    processing_.store(false);
    return kResultOk;
  }
  if (!effect_->Activate(rate_)) {
    active_ = false;
    return kOutOfMemory;
  }
  active_ = true;
  const int32_t latency = effect_->Latency();
  if (reported_ >= 0 && latency != reported_ && handler_ != nullptr) {
    handler_->vtbl->restartComponent(handler_, kLatencyChanged);
  }
  return kResultOk;
}

tresult TVst3Limiter::SetState(IBStream* stream) {
  if (stream == nullptr) {
    return kInvalidArgument;
  }
  // One byte more than any state: a longer stream is not one.
  uint8_t bytes[kMaxEffectStateSize + 1];
  size_t size = 0;
  if (!ReadStreamBytes(stream, bytes, sizeof bytes, &size) || !effect_->LoadState(bytes, size)) {
    return kResultFalse;
  }
  TakeControllerValues();
  return kResultOk;
}

tresult TVst3Limiter::GetState(IBStream* stream) const {
  if (stream == nullptr) {
    return kInvalidArgument;
  }
  uint8_t bytes[kMaxEffectStateSize];
  const size_t size = effect_->SaveState(bytes, sizeof bytes);
  return size > 0 && WriteStreamBytes(stream, bytes, size) ? kResultOk : kResultFalse;
}

tresult TVst3Limiter::SetBusArrangements(const SpeakerArrangement* inputs, int32_t numIns,
                                         const SpeakerArrangement* outputs, int32_t numOuts) {
  if (!initialized_) {
    return kNotInitialized;
  }
  if (active_) {
    return kResultFalse;
  }
  if (inputs == nullptr || outputs == nullptr || numIns != 1 || numOuts != 1 ||
      inputs[0] != outputs[0] || (inputs[0] != kArrMono && inputs[0] != kArrStereo)) {
    return kResultFalse;
  }
  const int32_t channels = inputs[0] == kArrMono ? 1 : 2;
  if (channels != channels_) {
    auto effect = std::unique_ptr<TEffect>(new (std::nothrow) TEffect(channels));
    if (effect == nullptr) {
      return kOutOfMemory;
    }
    for (uint32_t id = 0; id < kEffectParamCount; ++id) {
      effect->SetValue(id, effect_->Value(id));
    }
    effect->SetBypass(effect_->Bypassed());
    effect_ = std::move(effect);
    channels_ = channels;
  }
  return kResultTrue;
}

tresult TVst3Limiter::BusArrangement(BusDirection dir, int32_t index,
                                     SpeakerArrangement* arr) const {
  if (arr == nullptr || !IsMainAudio(kAudio, dir, index)) {
    return kInvalidArgument;
  }
  *arr = channels_ == 1 ? kArrMono : kArrStereo;
  return kResultOk;
}

uint32_t TVst3Limiter::Latency() {
  if (!setUp_) {
    return 0;
  }
  reported_ = TEffect::LatencyForRate(rate_);
  return static_cast<uint32_t>(reported_);
}

uint32_t TVst3Limiter::Tail() const {
  return setUp_ ? static_cast<uint32_t>(TEffect::LatencyForRate(rate_)) : kNoTail;
}

tresult TVst3Limiter::SetupProcessing(const ProcessSetup* setup) {
  if (!initialized_) {
    return kNotInitialized;
  }
  if (setup == nullptr) {
    return kInvalidArgument;
  }
  if (active_ || setup->symbolicSampleSize != kSample32 || setup->maxSamplesPerBlock < 0 ||
      TEffect::WholeRate(setup->sampleRate) == 0) {
    return kResultFalse;
  }
  rate_ = setup->sampleRate;
  maxBlock_ = setup->maxSamplesPerBlock;
  setUp_ = true;
  return kResultOk;
}

tresult TVst3Limiter::SetProcessing(bool state) {
  if (!active_) {
    return kNotInitialized;
  }
  if (state && !processing_.load()) {
    effect_->Reset();
  }
  processing_.store(state);
  return kResultOk;
}

tresult TVst3Limiter::Process(ProcessData* data) {
  if (data == nullptr) {
    return kInvalidArgument;
  }
  TEffect& effect = *effect_;
  changes_.Bind(data->inputParameterChanges, data->numSamples);
  const int32_t frames = data->numSamples;
  if (frames == 0) {
    // A flush: only the parameter changes, every one; no buffer is touched.
    for (;;) {
      bool bypass = effect.Bypassed();
      changes_.TakeUpTo(0, &bypass);
      if (changes_.Count() == 0) {
        break;
      }
      effect.ApplyChanges(&changes_);
      effect.SetBypass(bypass);
    }
    return kResultOk;
  }
  if (!active_) {
    return kNotInitialized;
  }
  if (frames < 0 || data->symbolicSampleSize != kSample32 || data->numInputs < 1 ||
      data->numOutputs < 1 || data->inputs == nullptr || data->outputs == nullptr) {
    return kInvalidArgument;
  }
  const AudioBusBuffers& in = data->inputs[0];
  AudioBusBuffers& out = data->outputs[0];
  if (in.numChannels != channels_ || out.numChannels != channels_ ||
      in.channelBuffers32 == nullptr || out.channelBuffers32 == nullptr) {
    return kInvalidArgument;
  }
  const float* inputs[TEffect::kMaxChannels] = {};
  float* outputs[TEffect::kMaxChannels] = {};
  for (int32_t c = 0; c < channels_; ++c) {
    inputs[c] = in.channelBuffers32[c];
    outputs[c] = out.channelBuffers32[c];
    if (inputs[c] == nullptr || outputs[c] == nullptr) {
      return kInvalidArgument;
    }
  }
  // The block cut at each point's offset: the points up to a span's start apply there.
  int32_t from = 0;
  while (from < frames) {
    bool bypass = effect.Bypassed();
    changes_.TakeUpTo(from, &bypass);
    effect.SetBypass(bypass);
    const int32_t next = changes_.NextOffset();
    const int32_t to = next > from ? next : from;
    if (to == from) {
      // More points at this offset than one set holds: applied before the span.
      effect.ApplyChanges(&changes_);
      continue;
    }
    const float* spanIn[TEffect::kMaxChannels] = {};
    float* spanOut[TEffect::kMaxChannels] = {};
    for (int32_t c = 0; c < channels_; ++c) {
      spanIn[c] = inputs[c] + from;
      spanOut[c] = outputs[c] + from;
    }
    effect.Process(spanIn, spanOut, static_cast<uint32_t>(to - from), &changes_);
    from = to;
  }
  // A channel is flagged silent only when every sample written is exactly zero.
  uint64_t silence = 0;
  for (int32_t c = 0; c < channels_; ++c) {
    bool zero = true;
    for (int32_t i = 0; i < frames && zero; ++i) {
      zero = outputs[c][i] == 0.0f;
    }
    silence |= zero ? (uint64_t{1} << c) : 0u;
  }
  out.silenceFlags = silence;
  return kResultOk;
}

tresult TVst3Limiter::SetComponentState(IBStream* stream) {
  if (stream == nullptr) {
    return kInvalidArgument;
  }
  uint8_t bytes[kMaxEffectStateSize + 1];
  size_t size = 0;
  double values[kEffectParamCount];
  if (!ReadStreamBytes(stream, bytes, sizeof bytes, &size) ||
      !DecodeEffectState(bytes, size, values)) {
    return kResultFalse;
  }
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    controlled_[id].store(Vst3NormalisedOfPlain(id, values[id]));
  }
  return kResultOk;
}

tresult TVst3Limiter::ParameterInfo(int32_t index, vst3::ParameterInfo* info) const {
  uint32_t id = 0;
  if (info == nullptr || !Vst3ParamIdAt(index, &id)) {
    return kInvalidArgument;
  }
  info->id = id;
  info->unitId = kRootUnitId;
  if (id == kVst3BypassId) {
    CopyToUtf16(info->title, "Bypass", kString128Units);
    CopyToUtf16(info->shortTitle, "Bypass", kString128Units);
    CopyToUtf16(info->units, "", kString128Units);
    info->stepCount = 1;
    info->defaultNormalizedValue = 0.0;
    info->flags = kCanAutomate | kIsBypass | kIsList;
    return kResultOk;
  }
  const TEffectParam& param = *EffectParamAt(id);
  CopyToUtf16(info->title, param.name, kString128Units);
  CopyToUtf16(info->shortTitle, param.shortName, kString128Units);
  CopyToUtf16(info->units, param.unit, kString128Units);
  info->stepCount = param.stepCount;
  info->defaultNormalizedValue = Vst3NormalisedOfPlain(id, param.defaultValue);
  info->flags = kCanAutomate;
  return kResultOk;
}

tresult TVst3Limiter::StringByValue(ParamID id, ParamValue value, char16* string) const {
  if (string == nullptr || Vst3ParamIndexOf(id) < 0 || std::isnan(value)) {
    return kInvalidArgument;
  }
  char text[kTextBytes];
  if (!Vst3FormatNormalised(id, value, text, sizeof text)) {
    return kResultFalse;
  }
  CopyToUtf16(string, text, kString128Units);
  return kResultOk;
}

tresult TVst3Limiter::ValueByString(ParamID id, const char16* string, ParamValue* value) const {
  if (string == nullptr || value == nullptr || Vst3ParamIndexOf(id) < 0) {
    return kInvalidArgument;
  }
  char text[kTextBytes];
  if (!Utf16ToText(string, kString128Units, text, sizeof text) ||
      !Vst3ParseNormalised(id, text, value)) {
    return kResultFalse;
  }
  return kResultOk;
}

ParamValue TVst3Limiter::ToPlain(ParamID id, ParamValue value) const {
  return id == kVst3BypassId ? Vst3PlainOfNormalised(id, value)
                             : ClampPlain(id, Vst3PlainOfNormalised(id, value));
}

ParamValue TVst3Limiter::ToNormalized(ParamID id, ParamValue plain) const {
  return Vst3NormalisedOfPlain(id, plain);
}

ParamValue TVst3Limiter::Normalized(ParamID id) const {
  const int32_t index = Vst3ParamIndexOf(id);
  return index >= 0 ? controlled_[index].load() : 0.0;
}

tresult TVst3Limiter::SetNormalized(ParamID id, ParamValue value) {
  const int32_t index = Vst3ParamIndexOf(id);
  if (index < 0 || !(value >= 0.0 && value <= 1.0)) {
    return kInvalidArgument;
  }
  controlled_[index].store(value);
  return kResultOk;
}

tresult TVst3Limiter::SetComponentHandler(FUnknown* handler) {
  if (handler == reinterpret_cast<FUnknown*>(handler_)) {
    return kResultOk;
  }
  if (handler_ != nullptr) {
    handler_->vtbl->unknown.release(handler_);
    handler_ = nullptr;
  }
  if (handler != nullptr && handler->vtbl != nullptr) {
    handler->vtbl->addRef(handler);
    handler_ = reinterpret_cast<IComponentHandler*>(handler);
  }
  return kResultOk;
}

void TVst3Limiter::TakeControllerValues() {
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    controlled_[id].store(Vst3NormalisedOfPlain(id, effect_->Value(id)));
  }
  controlled_[kEffectParamCount].store(effect_->Bypassed() ? 1.0 : 0.0);
}
