// SPDX-License-Identifier: MIT
#include "TClapLimiter.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "EffectParameters.h"
#include "EffectState.h"

namespace {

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

// The host's event list as the effect's changes: its parameter value events, their
// values as the host gave them but NaN taken as the default (as it always was here).
class TClapChanges final : public TEffectChanges {
 public:
  explicit TClapChanges(const clap::InputEvents* in) : in_(in) {}
  uint32_t Count() const override {
    if (in_ == nullptr || in_->size == nullptr || in_->get == nullptr) {
      return 0;
    }
    return in_->size(in_);
  }
  bool At(uint32_t index, TEffectChange* change) const override {
    clap::EventParamValue event;
    if (!ParamEventAt(in_, index, &event)) {
      return false;
    }
    *change = {event.header.time, event.paramId, ClampPlain(event.paramId, event.value)};
    return true;
  }

 private:
  const clap::InputEvents* in_;
};

}  // namespace

TClapLimiter::TClapLimiter(const clap::PluginDescriptor* descriptor, const clap::Host* host,
                           int32_t channelCount) noexcept
    : record(), host_(host), effect_(channelCount, TEffectBypass::kNone) {
  record.desc = descriptor;
  record.pluginData = this;
}

TClapLimiter::~TClapLimiter() noexcept {
  WaitForAudio();
  effect_.Deactivate();
  phase_.store(kInactive, std::memory_order_release);
  LeaveAudio();
}

bool TClapLimiter::OnMainThread() const noexcept {
  return threadCheck_ == nullptr || threadCheck_->isMainThread == nullptr ||
         threadCheck_->isMainThread(host_);
}

bool TClapLimiter::OnAudioThread() const noexcept {
  return threadCheck_ == nullptr || threadCheck_->isAudioThread == nullptr ||
         threadCheck_->isAudioThread(host_);
}

bool TClapLimiter::TryEnterAudio() noexcept {
  bool expected = false;
  return audioBusy_.compare_exchange_strong(expected, true, std::memory_order_acquire,
                                            std::memory_order_relaxed);
}

void TClapLimiter::LeaveAudio() noexcept { audioBusy_.store(false, std::memory_order_release); }

void TClapLimiter::WaitForAudio() noexcept {
  while (!TryEnterAudio()) {
    std::this_thread::yield();
  }
}

bool TClapLimiter::Init() noexcept {
  if (phase_.load(std::memory_order_acquire) != kCreated || host_ == nullptr) {
    return false;
  }
  if (host_->getExtension != nullptr) {
    threadCheck_ = static_cast<const clap::HostThreadCheck*>(
        host_->getExtension(host_, clap::kExtThreadCheck));
    hostLatency_ =
        static_cast<const clap::HostLatency*>(host_->getExtension(host_, clap::kExtLatency));
    hostParams_ =
        static_cast<const clap::HostParams*>(host_->getExtension(host_, clap::kExtParams));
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

bool TClapLimiter::Activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) noexcept {
  if (!OnMainThread() || phase_.load(std::memory_order_acquire) != kInactive) {
    return false;
  }
  if (maxFrames == 0 || maxFrames > static_cast<uint32_t>(INT32_MAX) || minFrames > maxFrames ||
      !effect_.Activate(sampleRate)) {
    return false;
  }
  maxFrames_ = maxFrames;
  const uint32_t latency = static_cast<uint32_t>(effect_.Latency());
  latency_.store(latency, std::memory_order_relaxed);
  phase_.store(kActive, std::memory_order_release);
  if (latencyRead_ && latencyReadValue_ != latency && hostLatency_ != nullptr &&
      hostLatency_->changed != nullptr) {
    hostLatency_->changed(host_);
  }
  return true;
}

void TClapLimiter::Deactivate() noexcept {
  const int32_t phase = phase_.load(std::memory_order_acquire);
  if (!OnMainThread() || (phase != kActive && phase != kProcessing)) {
    return;
  }
  WaitForAudio();
  effect_.Deactivate();
  phase_.store(kInactive, std::memory_order_release);
  LeaveAudio();
}

bool TClapLimiter::StartProcessing() noexcept {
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

void TClapLimiter::StopProcessing() noexcept {
  if (!TryEnterAudio()) {
    return;
  }
  if (phase_.load(std::memory_order_acquire) == kProcessing && OnAudioThread()) {
    phase_.store(kActive, std::memory_order_release);
  }
  LeaveAudio();
}

void TClapLimiter::Reset() noexcept {
  if (!TryEnterAudio()) {
    return;
  }
  const int32_t phase = phase_.load(std::memory_order_acquire);
  if ((phase == kActive || phase == kProcessing) && OnAudioThread()) {
    effect_.Reset();
  }
  LeaveAudio();
}

int32_t TClapLimiter::Process(const clap::Process* process) noexcept {
  if (!TryEnterAudio()) {
    return clap::kProcessError;
  }
  int32_t status = clap::kProcessError;
  if (process != nullptr && phase_.load(std::memory_order_acquire) == kProcessing &&
      OnAudioThread() && process->framesCount <= maxFrames_) {
    const uint32_t frames = process->framesCount;
    const float* inputs[TEffect::kMaxChannels] = {};
    float* outputs[TEffect::kMaxChannels] = {};
    const uint32_t channels = static_cast<uint32_t>(effect_.ChannelCount());
    const clap::AudioBuffer* in = process->audioInputs;
    clap::AudioBuffer* out = process->audioOutputs;
    bool usable = process->audioInputsCount >= 1 && process->audioOutputsCount >= 1 &&
                  in != nullptr && out != nullptr && in->data32 != nullptr &&
                  out->data32 != nullptr && in->channelCount >= channels &&
                  out->channelCount >= channels;
    for (uint32_t c = 0; usable && c < channels; ++c) {
      inputs[c] = in->data32[c];
      outputs[c] = out->data32[c];
      usable = inputs[c] != nullptr && outputs[c] != nullptr;
    }
    if (usable || frames == 0) {
      const TClapChanges changes(process->inEvents);
      effect_.Process(inputs, outputs, usable ? frames : 0u, &changes);
      if (usable) {
        out->constantMask = 0;
      }
      status = clap::kProcessContinue;
    }
  }
  LeaveAudio();
  return status;
}

uint32_t TClapLimiter::AudioPortCount(bool isInput) const noexcept {
  (void)isInput;
  return (OnMainThread() && phase_.load(std::memory_order_acquire) != kCreated) ? 1u : 0u;
}

bool TClapLimiter::AudioPortInfo(uint32_t index, bool isInput,
                                 clap::AudioPortInfo* info) const noexcept {
  if (info == nullptr || index != 0 || AudioPortCount(isInput) == 0) {
    return false;
  }
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  std::snprintf(info->name, clap::kNameSize, "%s", isInput ? kInputPortName : kOutputPortName);
  info->flags = clap::kAudioPortIsMain;
  info->channelCount = static_cast<uint32_t>(effect_.ChannelCount());
  info->portType = effect_.ChannelCount() == 2 ? clap::kPortStereo : clap::kPortMono;
  info->inPlacePair = 0;
  return true;
}

uint32_t TClapLimiter::ParamCount() const noexcept {
  return (OnMainThread() && phase_.load(std::memory_order_acquire) != kCreated) ? kEffectParamCount
                                                                                : 0u;
}

bool TClapLimiter::ParamInfo(uint32_t index, clap::ParamInfo* info) const noexcept {
  const TEffectParam* param = EffectParamAt(index);
  if (info == nullptr || param == nullptr || ParamCount() == 0) {
    return false;
  }
  std::memset(info, 0, sizeof *info);
  info->id = index;
  info->flags = clap::kParamIsAutomatable | (param->stepCount != 0 ? clap::kParamIsStepped : 0u);
  info->cookie = nullptr;
  std::snprintf(info->name, clap::kNameSize, "%s", param->name);
  info->module[0] = '\0';
  info->minValue = param->minValue;
  info->maxValue = param->maxValue;
  info->defaultValue = param->defaultValue;
  return true;
}

bool TClapLimiter::ParamValue(clap::Id id, double* value) const noexcept {
  if (value == nullptr || EffectParamAt(id) == nullptr || ParamCount() == 0) {
    return false;
  }
  *value = effect_.Value(id);
  return true;
}

bool TClapLimiter::ValueToText(clap::Id id, double value, char* text,
                               uint32_t capacity) const noexcept {
  return ParamCount() != 0 && FormatPlain(id, value, true, text, capacity);
}

bool TClapLimiter::TextToValue(clap::Id id, const char* text, double* value) const noexcept {
  return ParamCount() != 0 && ParsePlain(id, text, value);
}

void TClapLimiter::Flush(const clap::InputEvents* in) noexcept {
  const int32_t phase = phase_.load(std::memory_order_acquire);
  if (phase == kCreated) {
    return;
  }
  const TClapChanges changes(in);
  if (phase == kInactive) {
    if (OnMainThread()) {
      effect_.ApplyChanges(&changes);
    }
    return;
  }
  if (!TryEnterAudio()) {
    return;
  }
  if (OnAudioThread()) {
    effect_.ApplyChanges(&changes);
  }
  LeaveAudio();
}

uint32_t TClapLimiter::Latency() noexcept {
  if (!OnMainThread() || phase_.load(std::memory_order_acquire) == kCreated) {
    return 0;
  }
  const uint32_t latency = latency_.load(std::memory_order_relaxed);
  latencyRead_ = true;
  latencyReadValue_ = latency;
  return latency;
}

uint32_t TClapLimiter::Tail() const noexcept {
  const int32_t phase = phase_.load(std::memory_order_acquire);
  return (phase == kActive || phase == kProcessing) ? latency_.load(std::memory_order_relaxed) : 0u;
}

bool TClapLimiter::SaveState(const clap::OutputStream* stream) const noexcept {
  if (!OnMainThread() || phase_.load(std::memory_order_acquire) == kCreated || stream == nullptr ||
      stream->write == nullptr) {
    return false;
  }
  uint8_t bytes[kMaxEffectStateSize];
  const size_t size = effect_.SaveState(bytes, sizeof bytes);
  // Short writes are continued; a failure (-1), a write of nothing or a claim of more
  // than was given fails the save.
  size_t done = 0;
  while (done < size) {
    const uint64_t asked = size - done;
    const int64_t written = stream->write(stream, bytes + done, asked);
    if (written <= 0 || static_cast<uint64_t>(written) > asked) {
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return size != 0;
}

bool TClapLimiter::LoadState(const clap::InputStream* stream) noexcept {
  if (!OnMainThread() || phase_.load(std::memory_order_acquire) == kCreated || stream == nullptr ||
      stream->read == nullptr) {
    return false;
  }
  // The stream to its end, short reads continued, and one byte more than any state
  // holds: a longer stream is not a state. A failed read, or one claiming more than was
  // asked, fails the load.
  uint8_t bytes[kMaxEffectStateSize + 1];
  size_t done = 0;
  while (done < sizeof bytes) {
    const uint64_t asked = sizeof bytes - done;
    const int64_t got = stream->read(stream, bytes + done, asked);
    if (got == 0) {
      break;
    }
    if (got < 0 || static_cast<uint64_t>(got) > asked) {
      return false;
    }
    done += static_cast<size_t>(got);
  }
  if (!effect_.LoadState(bytes, done)) {
    return false;
  }
  if (hostParams_ != nullptr && hostParams_->rescan != nullptr) {
    hostParams_->rescan(host_, clap::kParamRescanValues);
  }
  return true;
}
