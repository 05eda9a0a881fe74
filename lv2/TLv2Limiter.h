// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "EffectParameters.h"
#include "TEffect.h"

// One instance of the LV2 plug-in: the host's ports translated to the effect (TEffect).
// Lifecycle as LV2 defines it: Create (instantiate), ConnectPort any time, Activate /
// Run... / Deactivate any number of times, then delete (cleanup). No call throws.
//   effect        : activated exactly while the plug-in is active; made without the
//                   bypass (LV2 has none: a host bypasses a plug-in by not running it)
//   rate          : the sample rate given at instantiation, one the effect runs at
//   controls      : the host's control-port values by parameter id, null until connected
//   latencyOut, reductionOut : the host's control outputs, null until connected
//   inputs, outputs : the host's audio buffers, null until connected
//   seen          : the control values last handed to the effect (bit patterns), valid
//                   once haveSeen is true; a run hands over only changes
class TLv2Limiter {
 public:
  // Null when the effect cannot run at the rate (below 8, not a number) or memory runs
  // out. Instantiation thread; allocates.
  static TLv2Limiter* Create(double sampleRate, int32_t channels) noexcept;

  TLv2Limiter(const TLv2Limiter&) = delete;
  TLv2Limiter& operator=(const TLv2Limiter&) = delete;
  ~TLv2Limiter() = default;

  // Records a port's buffer; unknown ports are ignored. Any thread the host chooses,
  // the audio thread included; allocates nothing.
  void ConnectPort(uint32_t port, void* data) noexcept;

  // Activates the effect (allocates; empty delay lines and meter); Deactivate ends the
  // cycle without a drain. Instantiation thread.
  void Activate() noexcept;
  void Deactivate() noexcept;

  // Writes the latency, hands changed control values to the effect (an unconnected or
  // NaN port gives the default), limits numSamples samples per channel (outputs may be
  // the inputs; silence while not active) and writes the meter. Audio thread: allocates
  // nothing, locks nothing.
  void Run(uint32_t numSamples) noexcept;

 private:
  TLv2Limiter(double sampleRate, int32_t channels) noexcept;
  void TakeControls() noexcept;

  TEffect effect_;
  double rate_;
  const float* controls_[kEffectParamCount];
  float* latencyOut_;
  float* reductionOut_;
  const float* inputs_[TEffect::kMaxChannels];
  float* outputs_[TEffect::kMaxChannels];
  uint32_t seen_[kEffectParamCount];
  bool haveSeen_;
};
