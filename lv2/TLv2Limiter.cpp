// SPDX-License-Identifier: MIT
#include "TLv2Limiter.h"

#include <bit>
#include <new>

#include "Lv2Ports.h"

// Keeps the host's port pointers and reads or writes through them only during a run, so ports may
// be reconnected between runs. Creation rejects a rate or channel count the effect cannot take
// before anything is allocated. Each run writes the latency, passes on changed controls, processes
// the audio and then writes the meter.
TLv2Limiter* TLv2Limiter::Create(double sampleRate, int32_t channels) noexcept {
  if (TEffect::WholeRate(sampleRate) == 0 || channels < 1 || channels > TEffect::kMaxChannels) {
    return nullptr;
  }
  return new (std::nothrow) TLv2Limiter(sampleRate, channels);
}

TLv2Limiter::TLv2Limiter(double sampleRate, int32_t channels) noexcept
    : effect_(channels, TEffectBypass::kNone),
      rate_(sampleRate),
      controls_{},
      latencyOut_(nullptr),
      reductionOut_(nullptr),
      inputs_{},
      outputs_{},
      seen_{},
      haveSeen_(false) {}

void TLv2Limiter::ConnectPort(uint32_t port, void* data) noexcept {
  const uint32_t channels = static_cast<uint32_t>(effect_.ChannelCount());
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    if (port == PortOfParam(id, channels)) {
      controls_[id] = static_cast<const float*>(data);
      return;
    }
  }
  if (port == kPortLatency) {
    latencyOut_ = static_cast<float*>(data);
  } else if (port == kPortGainReduction) {
    reductionOut_ = static_cast<float*>(data);
  } else if (port >= kPortFirstAudio && port < kPortFirstAudio + channels) {
    inputs_[port - kPortFirstAudio] = static_cast<const float*>(data);
  } else if (port >= kPortFirstAudio + channels && port < kPortFirstAudio + 2 * channels) {
    // Outputs follow the inputs: with 2 channels, offsets 0 and 1 from kPortFirstAudio are inputs,
    // and offset 3 is outputs_[3 - 2], the second output.
    outputs_[port - kPortFirstAudio - channels] = static_cast<float*>(data);
  }
}

// A failed activation (memory) leaves the effect inactive; Run then outputs silence.
void TLv2Limiter::Activate() noexcept { effect_.Activate(rate_); }

void TLv2Limiter::Deactivate() noexcept { effect_.Deactivate(); }

void TLv2Limiter::TakeControls() noexcept {
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    // NaN (an unconnected port reads as one) gives the default, through ClampPlain.
    const float value =
        controls_[id] != nullptr ? *controls_[id] : std::bit_cast<float>(0x7fc00000u);
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    // Bits are compared because NaN never equals itself, so an unconnected port would count as
    // changed in every run. The first pass sends all values, since a control at 0.0 has the same
    // bits as the zeroed seen_.
    if (!haveSeen_ || bits != seen_[id]) {
      effect_.SetValue(id, ClampPlain(id, value));
      seen_[id] = bits;
    }
  }
  // Stays set through Deactivate and Activate, so a new cycle still hands over only changes.
  haveSeen_ = true;
}

void TLv2Limiter::Run(uint32_t numSamples) noexcept {
  if (latencyOut_ != nullptr) {
    *latencyOut_ = static_cast<float>(TEffect::LatencyForRate(rate_));
  }
  TakeControls();
  const uint32_t n = numSamples > 0x7fffffffu ? 0x7fffffffu : numSamples;
  bool connected = true;
  for (int32_t c = 0; c < effect_.ChannelCount(); ++c) {
    connected = connected && inputs_[c] != nullptr && outputs_[c] != nullptr;
  }
  // One unconnected audio port makes the count 0 for all channels.
  effect_.Process(inputs_, outputs_, connected ? n : 0u, nullptr);
  if (reductionOut_ != nullptr) {
    *reductionOut_ = effect_.ReductionDb();
  }
}
