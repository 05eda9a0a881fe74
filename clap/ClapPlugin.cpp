// SPDX-License-Identifier: MIT
#include "ClapPlugin.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "ClapExtensions.h"
#include "TClapLimiter.h"

// Every function checks the record it is given: a null record or one without its
// instance is refused like a call in the wrong state (false, 0, ERROR, nothing done).
namespace {

TClapLimiter* Self(const clap::Plugin* plugin) noexcept {
  return plugin != nullptr ? static_cast<TClapLimiter*>(plugin->pluginData) : nullptr;
}

// The host's entry for a member function of TClapLimiter: Call finds the instance behind
// the record and forwards the arguments, or answers R{} (false, 0, CLAP's ERROR) when
// there is none.
template <auto Method>
struct Forward;

template <typename R, typename... A, R (TClapLimiter::*Method)(A...) noexcept>
struct Forward<Method> {
  static R CLAP_ABI Call(const clap::Plugin* plugin, A... args) noexcept {
    TClapLimiter* self = Self(plugin);
    if constexpr (std::is_void_v<R>) {
      if (self != nullptr) {
        (self->*Method)(args...);
      }
    } else {
      return self != nullptr ? (self->*Method)(args...) : R{};
    }
  }
};

template <typename R, typename... A, R (TClapLimiter::*Method)(A...) const noexcept>
struct Forward<Method> {
  static R CLAP_ABI Call(const clap::Plugin* plugin, A... args) noexcept {
    const TClapLimiter* self = Self(plugin);
    return self != nullptr ? (self->*Method)(args...) : R{};  // no const member returns void
  }
};

template <auto Method>
constexpr auto kCall = &Forward<Method>::Call;

static_assert(clap::kProcessError == 0, "a refused process answers R{}");

void CLAP_ABI Destroy(const clap::Plugin* plugin) noexcept { delete Self(plugin); }

void CLAP_ABI OnMainThread(const clap::Plugin* plugin) noexcept { (void)plugin; }

void CLAP_ABI ParamFlush(const clap::Plugin* plugin, const clap::InputEvents* in,
                         const clap::OutputEvents* out) noexcept {
  (void)out;
  if (TClapLimiter* self = Self(plugin)) {
    self->Flush(in);
  }
}

const clap::PluginAudioPorts kAudioPorts = {kCall<&TClapLimiter::AudioPortCount>,
                                            kCall<&TClapLimiter::AudioPortInfo>};
const clap::PluginParams kParams = {
    kCall<&TClapLimiter::ParamCount>,  kCall<&TClapLimiter::ParamInfo>,
    kCall<&TClapLimiter::ParamValue>,  kCall<&TClapLimiter::ValueToText>,
    kCall<&TClapLimiter::TextToValue>, ParamFlush};
const clap::PluginLatency kLatency = {kCall<&TClapLimiter::Latency>};
const clap::PluginState kState = {kCall<&TClapLimiter::SaveState>, kCall<&TClapLimiter::LoadState>};
const clap::PluginTail kTail = {kCall<&TClapLimiter::Tail>};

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

const clap::Plugin* NewClapPlugin(const clap::PluginDescriptor* descriptor, const clap::Host* host,
                                  int32_t channelCount) noexcept {
  TClapLimiter* self = new (std::nothrow) TClapLimiter(descriptor, host, channelCount);
  if (self == nullptr) {
    return nullptr;
  }
  clap::Plugin& record = self->record;
  record.init = kCall<&TClapLimiter::Init>;
  record.destroy = Destroy;
  record.activate = kCall<&TClapLimiter::Activate>;
  record.deactivate = kCall<&TClapLimiter::Deactivate>;
  record.startProcessing = kCall<&TClapLimiter::StartProcessing>;
  record.stopProcessing = kCall<&TClapLimiter::StopProcessing>;
  record.reset = kCall<&TClapLimiter::Reset>;
  record.process = kCall<&TClapLimiter::Process>;
  record.getExtension = GetExtension;
  record.onMainThread = OnMainThread;
  return &record;
}
