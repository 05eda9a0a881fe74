// SPDX-License-Identifier: MIT
#include "TClapLimiter.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "ClapParameters.h"
#include "SettingScales.h"

namespace {

constexpr int32_t kMaxChannels = 2;
constexpr char kInputPortName[] = "Input";
constexpr char kOutputPortName[] = "Output";

// The event at index as a parameter value event of the core space, copied out of the
// host's list (which need not be aligned for it); false for any other event.
bool ParamEventAt(const clap::InputEvents* in, uint32_t index, clap::EventParamValue* event) {
  const clap::EventHeader* header = in->get(in, index);
  if (header == nullptr) {
    return false;
  }
  clap::EventHeader h;
  std::memcpy(&h, header, sizeof h);
  if (h.spaceId != clap::kCoreEventSpace || h.type != clap::kEventParamValue ||
      h.size < sizeof(clap::EventParamValue)) {
    return false;
  }
  std::memcpy(event, header, sizeof *event);
  return true;
}

uint32_t EventCount(const clap::InputEvents* in) {
  if (in == nullptr || in->size == nullptr || in->get == nullptr) {
    return 0;
  }
  return in->size(in);
}

}  // namespace

TClapLimiter::TClapLimiter(const clap::PluginDescriptor* descriptor, const clap::Host* host,
                           int32_t channelCount)
    : record(),
      host_(host),
      channelCount_(channelCount < 1 ? 1 : (channelCount > kMaxChannels ? kMaxChannels : channelCount)),
      limiter_(),
      gainDb_(kInputGainDefaultDb),
      ceilingDb_(kOutCeilingDefaultDb),
      step_(kSoftnessDefaultStep) {
  record.desc = descriptor;
  record.pluginData = this;
  StoreSetting(limiter_.inputGain, InputGainOfDb(kInputGainDefaultDb));
  StoreSetting(limiter_.outCeiling, OutCeilingOfDb(kOutCeilingDefaultDb));
  StoreSetting(limiter_.softness, SoftnessOfStep(kSoftnessDefaultStep));
}

TClapLimiter::~TClapLimiter() {
  WaitForAudio();
  limiter_.OnStop(false, nullptr, 0, nullptr);
  phase_.store(kInactive, std::memory_order_release);
  LeaveAudio();
}

bool TClapLimiter::OnMainThread() const {
  return threadCheck_ == nullptr || threadCheck_->isMainThread == nullptr ||
         threadCheck_->isMainThread(host_);
}

bool TClapLimiter::OnAudioThread() const {
  return threadCheck_ == nullptr || threadCheck_->isAudioThread == nullptr ||
         threadCheck_->isAudioThread(host_);
}

bool TClapLimiter::TryEnterAudio() {
  bool expected = false;
  return audioBusy_.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                            std::memory_order_relaxed);
}

void TClapLimiter::LeaveAudio() { audioBusy_.store(false, std::memory_order_release); }

void TClapLimiter::WaitForAudio() {
  while (!TryEnterAudio()) {
    std::this_thread::yield();
  }
}

bool TClapLimiter::Init() {
  if (phase_.load(std::memory_order_acquire) != kCreated || host_ == nullptr) {
    return false;
  }
  if (host_->getExtension != nullptr) {
    threadCheck_ = static_cast<const clap::HostThreadCheck*>(
        host_->getExtension(host_, clap::kExtThreadCheck));
    hostLatency_ =
        static_cast<const clap::HostLatency*>(host_->getExtension(host_, clap::kExtLatency));
    hostParams_ = static_cast<const clap::HostParams*>(host_->getExtension(host_, clap::kExtParams));
  }
  if (!OnMainThread()) {
    threadCheck_ = nullptr;
    hostLatency_ = nullptr;
    hostParams_ = nullptr;
    return false;
  }
  phase_.store(kInactive, std::memory_order_release);
  return true;
}

bool TClapLimiter::Activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) {
  if (!OnMainThread() || phase_.load(std::memory_order_acquire) != kInactive) {
    return false;
  }
  if (!(sampleRate >= 8.0 && sampleRate <= 2147483647.0) || maxFrames == 0 ||
      maxFrames > static_cast<uint32_t>(INT32_MAX) || minFrames > maxFrames) {
    return false;
  }
  const int32_t rate = static_cast<int32_t>(sampleRate);
  if (!limiter_.OnStart(rate, channelCount_)) {
    return false;
  }
  maxFrames_ = maxFrames;
  const uint32_t latency = static_cast<uint32_t>(TLimiter::GetSizeDelayLine(rate) - 1);
  latency_.store(latency, std::memory_order_relaxed);
  phase_.store(kActive, std::memory_order_release);
  if (latencyRead_ && latencyReadValue_ != latency && hostLatency_ != nullptr &&
      hostLatency_->changed != nullptr) {
    hostLatency_->changed(host_);
  }
  return true;
}

void TClapLimiter::Deactivate() {
  const int32_t phase = phase_.load(std::memory_order_acquire);
  if (!OnMainThread() || (phase != kActive && phase != kProcessing)) {
    return;
  }
  WaitForAudio();
  limiter_.OnStop(false, nullptr, 0, nullptr);
  phase_.store(kInactive, std::memory_order_release);
  LeaveAudio();
}

bool TClapLimiter::StartProcessing() {
  if (!TryEnterAudio()) {
    return false;
  }
  const bool ok = phase_.load(std::memory_order_acquire) == kActive && OnAudioThread();
  if (ok) {
    phase_.store(kProcessing, std::memory_order_release);
  }
  LeaveAudio();
  return ok;
}

void TClapLimiter::StopProcessing() {
  if (!TryEnterAudio()) {
    return;
  }
  if (phase_.load(std::memory_order_acquire) == kProcessing && OnAudioThread()) {
    phase_.store(kActive, std::memory_order_release);
  }
  LeaveAudio();
}

void TClapLimiter::Reset() {
  if (!TryEnterAudio()) {
    return;
  }
  const int32_t phase = phase_.load(std::memory_order_acquire);
  if ((phase == kActive || phase == kProcessing) && OnAudioThread()) {
    limiter_.Restart();
  }
  LeaveAudio();
}

void TClapLimiter::SetValue(clap::Id id, double value) {
  const double v = ClapParamClamp(id, value);
  switch (id) {
    case kClapInputGain:
      gainDb_.store(v, std::memory_order_relaxed);
      StoreSetting(limiter_.inputGain, InputGainOfDb(v));
      break;
    case kClapOutCeiling:
      ceilingDb_.store(v, std::memory_order_relaxed);
      StoreSetting(limiter_.outCeiling, OutCeilingOfDb(v));
      break;
    case kClapSoftness: {
      const int32_t step = SoftnessStepOf(v);
      step_.store(step, std::memory_order_relaxed);
      StoreSetting(limiter_.softness, SoftnessOfStep(step));
      break;
    }
    default:
      break;
  }
}

void TClapLimiter::ProcessSpan(const float* const* inputs, float* const* outputs, uint32_t from,
                               uint32_t to) {
  if (to <= from) {
    return;
  }
  const float* in[kMaxChannels];
  float* out[kMaxChannels];
  for (int32_t c = 0; c < channelCount_; ++c) {
    in[c] = inputs[c] + from;
    out[c] = outputs[c] + from;
  }
  limiter_.Process(in, out, static_cast<int32_t>(to - from));
}

void TClapLimiter::ApplyEvents(const clap::InputEvents* in, uint32_t frames,
                               const float* const* inputs, float* const* outputs) {
  const uint32_t count = EventCount(in);
  uint32_t done = 0;
  for (uint32_t i = 0; i < count; ++i) {
    clap::EventParamValue event;
    if (!ParamEventAt(in, i, &event)) {
      continue;
    }
    // Each change starts at its frame; one that is late (out of order) starts where the
    // block stands, one beyond the block at its end.
    const uint32_t at = event.header.time < frames ? event.header.time : frames;
    if (at > done) {
      ProcessSpan(inputs, outputs, done, at);
      done = at;
    }
    SetValue(event.paramId, event.value);
  }
  ProcessSpan(inputs, outputs, done, frames);
}

int32_t TClapLimiter::Process(const clap::Process* process) {
  if (!TryEnterAudio()) {
    return clap::kProcessError;
  }
  int32_t status = clap::kProcessError;
  if (process != nullptr && phase_.load(std::memory_order_acquire) == kProcessing &&
      OnAudioThread() && process->framesCount <= maxFrames_) {
    const uint32_t frames = process->framesCount;
    const float* inputs[kMaxChannels] = {};
    float* outputs[kMaxChannels] = {};
    const clap::AudioBuffer* in = process->audioInputs;
    clap::AudioBuffer* out = process->audioOutputs;
    bool usable = process->audioInputsCount >= 1 && process->audioOutputsCount >= 1 &&
                  in != nullptr && out != nullptr && in->data32 != nullptr &&
                  out->data32 != nullptr &&
                  in->channelCount >= static_cast<uint32_t>(channelCount_) &&
                  out->channelCount >= static_cast<uint32_t>(channelCount_);
    for (int32_t c = 0; usable && c < channelCount_; ++c) {
      inputs[c] = in->data32[c];
      outputs[c] = out->data32[c];
      usable = inputs[c] != nullptr && outputs[c] != nullptr;
    }
    if (usable || frames == 0) {
      ApplyEvents(process->inEvents, frames, inputs, outputs);
      if (usable) {
        out->constantMask = 0;
      }
      status = clap::kProcessContinue;
    }
  }
  LeaveAudio();
  return status;
}

uint32_t TClapLimiter::AudioPortCount(bool isInput) const {
  (void)isInput;
  return (OnMainThread() && phase_.load(std::memory_order_acquire) != kCreated) ? 1u : 0u;
}

bool TClapLimiter::AudioPortInfo(uint32_t index, bool isInput, clap::AudioPortInfo* info) const {
  if (info == nullptr || index != 0 || AudioPortCount(isInput) == 0) {
    return false;
  }
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  std::snprintf(info->name, clap::kNameSize, "%s", isInput ? kInputPortName : kOutputPortName);
  info->flags = clap::kAudioPortIsMain;
  info->channelCount = static_cast<uint32_t>(channelCount_);
  info->portType = channelCount_ == 2 ? clap::kPortStereo : clap::kPortMono;
  info->inPlacePair = 0;
  return true;
}

uint32_t TClapLimiter::ParamCount() const {
  return (OnMainThread() && phase_.load(std::memory_order_acquire) != kCreated) ? kClapParamCount
                                                                               : 0u;
}

bool TClapLimiter::ParamInfo(uint32_t index, clap::ParamInfo* info) const {
  const ClapParamSpec* spec = ClapParamAt(index);
  if (info == nullptr || spec == nullptr || ParamCount() == 0) {
    return false;
  }
  std::memset(info, 0, sizeof *info);
  info->id = spec->id;
  info->flags = clap::kParamIsAutomatable | (spec->stepped ? clap::kParamIsStepped : 0u);
  info->cookie = nullptr;
  std::snprintf(info->name, clap::kNameSize, "%s", spec->name);
  info->module[0] = '\0';
  info->minValue = spec->minValue;
  info->maxValue = spec->maxValue;
  info->defaultValue = spec->defaultValue;
  return true;
}

bool TClapLimiter::ParamValue(clap::Id id, double* value) const {
  if (value == nullptr || ClapParamAt(id) == nullptr || ParamCount() == 0) {
    return false;
  }
  switch (id) {
    case kClapInputGain:
      *value = gainDb_.load(std::memory_order_relaxed);
      break;
    case kClapOutCeiling:
      *value = ceilingDb_.load(std::memory_order_relaxed);
      break;
    default:
      *value = static_cast<double>(step_.load(std::memory_order_relaxed));
      break;
  }
  return true;
}

bool TClapLimiter::ValueToText(clap::Id id, double value, char* text, uint32_t capacity) const {
  return ParamCount() != 0 && ClapParamFormat(id, value, text, capacity);
}

bool TClapLimiter::TextToValue(clap::Id id, const char* text, double* value) const {
  return ParamCount() != 0 && ClapParamParse(id, text, value);
}

void TClapLimiter::Flush(const clap::InputEvents* in) {
  const int32_t phase = phase_.load(std::memory_order_acquire);
  if (phase == kCreated) {
    return;
  }
  if (phase == kInactive) {
    if (OnMainThread()) {
      ApplyEvents(in, 0, nullptr, nullptr);
    }
    return;
  }
  if (!TryEnterAudio()) {
    return;
  }
  if (OnAudioThread()) {
    ApplyEvents(in, 0, nullptr, nullptr);
  }
  LeaveAudio();
}

uint32_t TClapLimiter::Latency() {
  if (!OnMainThread() || phase_.load(std::memory_order_acquire) == kCreated) {
    return 0;
  }
  const uint32_t latency = latency_.load(std::memory_order_relaxed);
  latencyRead_ = true;
  latencyReadValue_ = latency;
  return latency;
}

uint32_t TClapLimiter::Tail() const {
  const int32_t phase = phase_.load(std::memory_order_acquire);
  return (phase == kActive || phase == kProcessing) ? latency_.load(std::memory_order_relaxed) : 0u;
}

ClapSettings TClapLimiter::Settings() const {
  return {gainDb_.load(std::memory_order_relaxed), ceilingDb_.load(std::memory_order_relaxed),
          step_.load(std::memory_order_relaxed)};
}

bool TClapLimiter::SaveState(const clap::OutputStream* stream) const {
  if (!OnMainThread() || phase_.load(std::memory_order_acquire) == kCreated) {
    return false;
  }
  return WriteClapState(stream, Settings());
}

bool TClapLimiter::LoadState(const clap::InputStream* stream) {
  if (!OnMainThread() || phase_.load(std::memory_order_acquire) == kCreated) {
    return false;
  }
  ClapSettings loaded{};
  if (!ReadClapState(stream, &loaded)) {
    return false;
  }
  SetValue(kClapInputGain, loaded.inputGainDb);
  SetValue(kClapOutCeiling, loaded.outCeilingDb);
  SetValue(kClapSoftness, static_cast<double>(loaded.softnessStep));
  if (hostParams_ != nullptr && hostParams_->rescan != nullptr) {
    hostParams_->rescan(host_, clap::kParamRescanValues);
  }
  return true;
}
