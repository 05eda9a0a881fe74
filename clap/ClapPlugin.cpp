// SPDX-License-Identifier: MIT
#include "ClapPlugin.h"

#include <cstring>
#include <new>

#include "ClapExtensions.h"
#include "TClapLimiter.h"

// Every function checks the record it is given: a null record or one without its
// instance is refused like a call in the wrong state.
namespace {

TClapLimiter* Self(const clap::Plugin* plugin) {
  return plugin != nullptr ? static_cast<TClapLimiter*>(plugin->pluginData) : nullptr;
}

bool CLAP_ABI Init(const clap::Plugin* plugin) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr && self->Init();
}

void CLAP_ABI Destroy(const clap::Plugin* plugin) noexcept { delete Self(plugin); }

bool CLAP_ABI Activate(const clap::Plugin* plugin, double sampleRate, uint32_t minFrames,
                       uint32_t maxFrames) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr && self->Activate(sampleRate, minFrames, maxFrames);
}

void CLAP_ABI Deactivate(const clap::Plugin* plugin) noexcept {
  if (TClapLimiter* self = Self(plugin)) {
    self->Deactivate();
  }
}

bool CLAP_ABI StartProcessing(const clap::Plugin* plugin) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr && self->StartProcessing();
}

void CLAP_ABI StopProcessing(const clap::Plugin* plugin) noexcept {
  if (TClapLimiter* self = Self(plugin)) {
    self->StopProcessing();
  }
}

void CLAP_ABI Reset(const clap::Plugin* plugin) noexcept {
  if (TClapLimiter* self = Self(plugin)) {
    self->Reset();
  }
}

int32_t CLAP_ABI Process(const clap::Plugin* plugin, const clap::Process* process) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr ? self->Process(process) : clap::kProcessError;
}

void CLAP_ABI OnMainThread(const clap::Plugin* plugin) noexcept { (void)plugin; }

uint32_t CLAP_ABI AudioPortCount(const clap::Plugin* plugin, bool isInput) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr ? self->AudioPortCount(isInput) : 0u;
}

bool CLAP_ABI AudioPortGet(const clap::Plugin* plugin, uint32_t index, bool isInput,
                           clap::AudioPortInfo* info) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr && self->AudioPortInfo(index, isInput, info);
}

uint32_t CLAP_ABI ParamCount(const clap::Plugin* plugin) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr ? self->ParamCount() : 0u;
}

bool CLAP_ABI ParamGetInfo(const clap::Plugin* plugin, uint32_t index, clap::ParamInfo* info) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr && self->ParamInfo(index, info);
}

bool CLAP_ABI ParamGetValue(const clap::Plugin* plugin, clap::Id id, double* value) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr && self->ParamValue(id, value);
}

bool CLAP_ABI ParamValueToText(const clap::Plugin* plugin, clap::Id id, double value, char* text,
                               uint32_t capacity) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr && self->ValueToText(id, value, text, capacity);
}

bool CLAP_ABI ParamTextToValue(const clap::Plugin* plugin, clap::Id id, const char* text,
                               double* value) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr && self->TextToValue(id, text, value);
}

void CLAP_ABI ParamFlush(const clap::Plugin* plugin, const clap::InputEvents* in,
                         const clap::OutputEvents* out) noexcept {
  (void)out;
  if (TClapLimiter* self = Self(plugin)) {
    self->Flush(in);
  }
}

uint32_t CLAP_ABI LatencyGet(const clap::Plugin* plugin) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr ? self->Latency() : 0u;
}

uint32_t CLAP_ABI TailGet(const clap::Plugin* plugin) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr ? self->Tail() : 0u;
}

bool CLAP_ABI StateSave(const clap::Plugin* plugin, const clap::OutputStream* stream) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr && self->SaveState(stream);
}

bool CLAP_ABI StateLoad(const clap::Plugin* plugin, const clap::InputStream* stream) noexcept {
  TClapLimiter* self = Self(plugin);
  return self != nullptr && self->LoadState(stream);
}

const clap::PluginAudioPorts kAudioPorts = {AudioPortCount, AudioPortGet};
const clap::PluginParams kParams = {ParamCount,       ParamGetInfo,     ParamGetValue,
                                    ParamValueToText, ParamTextToValue, ParamFlush};
const clap::PluginLatency kLatency = {LatencyGet};
const clap::PluginState kState = {StateSave, StateLoad};
const clap::PluginTail kTail = {TailGet};

// Thread-safe: static tables only.
const void* CLAP_ABI GetExtension(const clap::Plugin* plugin, const char* id) noexcept {
  if (Self(plugin) == nullptr || id == nullptr) {
    return nullptr;
  }
  if (std::strcmp(id, clap::kExtAudioPorts) == 0) {
    return &kAudioPorts;
  }
  if (std::strcmp(id, clap::kExtParams) == 0) {
    return &kParams;
  }
  if (std::strcmp(id, clap::kExtLatency) == 0) {
    return &kLatency;
  }
  if (std::strcmp(id, clap::kExtState) == 0) {
    return &kState;
  }
  if (std::strcmp(id, clap::kExtTail) == 0) {
    return &kTail;
  }
  return nullptr;
}

}  // namespace

const clap::Plugin* NewClapPlugin(const clap::PluginDescriptor* descriptor,
                                  const clap::Host* host, int32_t channelCount) noexcept {
  TClapLimiter* self = new (std::nothrow) TClapLimiter(descriptor, host, channelCount);
  if (self == nullptr) {
    return nullptr;
  }
  clap::Plugin& record = self->record;
  record.init = Init;
  record.destroy = Destroy;
  record.activate = Activate;
  record.deactivate = Deactivate;
  record.startProcessing = StartProcessing;
  record.stopProcessing = StopProcessing;
  record.reset = Reset;
  record.process = Process;
  record.getExtension = GetExtension;
  record.onMainThread = OnMainThread;
  return &record;
}
