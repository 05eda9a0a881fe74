// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>

#include "TLimiter.h"
#include "TMeterDelay.h"

// One instance of the LV2 plug-in: translates the host's ports to the engine's settings
// and calls the engine. Lifecycle as LV2 defines it: Create (instantiate), ConnectPort
// any time, Activate / Run... / Deactivate any number of times, then delete (cleanup).
//   engine        : the limiter; started exactly while the plug-in is active
//   rate          : the whole sample rate given at instantiation, at least 8
//   channelCount  : 1 (mono) or 2 (stereo)
//   controls      : the host's control-port values, null until connected
//   inputs, outputs : the host's audio buffers, null until connected
//   meter         : the gain-reduction levels on their way to the output, by the latency
//   seen          : the control values the engine's settings were last made from (bit
//                   patterns), valid once haveSeen is true; a run converts only changes
class TLv2Limiter {
 public:
  static constexpr int32_t kMaxChannels = 2;

  // Null when the rate is below 8 or not a number, or memory runs out. Instantiation
  // thread; allocates; never throws.
  static TLv2Limiter* Create(double sampleRate, int32_t channels);

  TLv2Limiter(const TLv2Limiter&) = delete;
  TLv2Limiter& operator=(const TLv2Limiter&) = delete;
  ~TLv2Limiter() = default;

  // Records a port's buffer; unknown ports are ignored. Any thread the host chooses,
  // the audio thread included; allocates nothing.
  void ConnectPort(uint32_t port, void* data);

  // Starts the engine with empty delay lines (allocates) and an empty meter; Deactivate
  // stops it without a drain. Instantiation thread.
  void Activate();
  void Deactivate();

  // Writes the latency, takes the control values, limits numSamples samples per channel
  // (outputs may be the inputs) and writes the gain-reduction meter for the audio it
  // outputs. Outputs silence while not active. Audio thread: allocates nothing, locks
  // nothing, throws nothing.
  void Run(uint32_t numSamples);

  // N - 1 for the instantiation rate: the samples the output lags the input.
  int32_t Latency() const;

 private:
  TLv2Limiter(int32_t sampleRate, int32_t channels, std::unique_ptr<TMeterDelay> delay);
  void TakeControls();
  void WriteMeter(int32_t numSamples);

  TLimiter engine;
  int32_t rate;
  int32_t channelCount;
  const float* controlIn[3];
  float* latencyOut;
  float* reductionOut;
  const float* inputs[kMaxChannels];
  float* outputs[kMaxChannels];
  std::unique_ptr<TMeterDelay> meter;
  uint32_t seen[3];
  bool haveSeen;
};
