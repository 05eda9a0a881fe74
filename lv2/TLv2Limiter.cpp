// SPDX-License-Identifier: MIT
#include "TLv2Limiter.h"

#include <bit>
#include <new>

#include "Lv2Ports.h"

TLv2Limiter* TLv2Limiter::Create(double sampleRate, int32_t channels) noexcept {
  if (TEffect::WholeRate(sampleRate) == 0 || channels < 1 || channels > TEffect::kMaxChannels) {
    return nullptr;
  }
  return new (std::nothrow) TLv2Limiter(sampleRate, channels);
}

TLv2Limiter::TLv2Limiter(double sampleRate, int32_t channels) noexcept
    : effect(channels, TEffectBypass::kNone),
      rate(sampleRate),
      controls{},
      latencyOut(nullptr),
      reductionOut(nullptr),
      inputs{},
      outputs{},
      seen{},
      haveSeen(false) {}

void TLv2Limiter::ConnectPort(uint32_t port, void* data) noexcept {
  const uint32_t channels = static_cast<uint32_t>(effect.ChannelCount());
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    if (port == PortOfParam(id, channels)) {
      controls[id] = static_cast<const float*>(data);
      return;
    }
  }
  if (port == kPortLatency) {
    latencyOut = static_cast<float*>(data);
  } else if (port == kPortGainReduction) {
    reductionOut = static_cast<float*>(data);
  } else if (port >= kPortFirstAudio && port < kPortFirstAudio + channels) {
    inputs[port - kPortFirstAudio] = static_cast<const float*>(data);
  } else if (port >= kPortFirstAudio + channels && port < kPortFirstAudio + 2 * channels) {
    outputs[port - kPortFirstAudio - channels] = static_cast<float*>(data);
  }
}

// A failed activation (memory) leaves the effect inactive; Run then outputs silence.
void TLv2Limiter::Activate() noexcept { effect.Activate(rate); }

void TLv2Limiter::Deactivate() noexcept { effect.Deactivate(); }

void TLv2Limiter::TakeControls() noexcept {
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    // NaN (an unconnected port reads as one) gives the default, through ClampPlain.
    const float value = controls[id] != nullptr ? *controls[id] : std::bit_cast<float>(0x7fc00000u);
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (!haveSeen || bits != seen[id]) {
      effect.SetValue(id, ClampPlain(id, value));
      seen[id] = bits;
    }
  }
  haveSeen = true;
}

void TLv2Limiter::Run(uint32_t numSamples) noexcept {
  if (latencyOut != nullptr) {
    *latencyOut = static_cast<float>(TEffect::LatencyForRate(rate));
  }
  TakeControls();
  const uint32_t n = numSamples > 0x7fffffffu ? 0x7fffffffu : numSamples;
  bool connected = true;
  for (int32_t c = 0; c < effect.ChannelCount(); ++c) {
    connected = connected && inputs[c] != nullptr && outputs[c] != nullptr;
  }
  effect.Process(inputs, outputs, connected ? n : 0u, nullptr);
  if (reductionOut != nullptr) {
    *reductionOut = effect.ReductionDb();
  }
}
