// SPDX-License-Identifier: MIT
#include "TLv2Limiter.h"

#include <bit>
#include <new>
#include <utility>

#include "ExactMath.h"
#include "Lv2Ports.h"
#include "SettingScales.h"

namespace {

// 20 / ln 10: dB per neper of amplitude.
constexpr double kDbPerNeper = 8.6858896380650365530;

// The value a control port holds, or NaN (the default) while it is not connected.
float ControlValue(const float* port) {
  return port != nullptr ? *port : std::bit_cast<float>(0x7fc00000u);
}

}  // namespace

TLv2Limiter* TLv2Limiter::Create(double sampleRate, int32_t channels) {
  // The comparison first, so no NaN or out-of-range double is converted.
  if (!(sampleRate >= 8.0 && sampleRate < 2147483648.0) || channels < 1 ||
      channels > kMaxChannels) {
    return nullptr;
  }
  const int32_t whole = static_cast<int32_t>(sampleRate);
  if (TLimiter::GetSizeDelayLine(whole) < 1) {
    return nullptr;
  }
  std::unique_ptr<TMeterDelay> delay = TMeterDelay::Create(TLimiter::GetSizeDelayLine(whole) - 1);
  if (delay == nullptr) {
    return nullptr;
  }
  return new (std::nothrow) TLv2Limiter(whole, channels, std::move(delay));
}

TLv2Limiter::TLv2Limiter(int32_t sampleRate, int32_t channels, std::unique_ptr<TMeterDelay> delay)
    : rate(sampleRate),
      channelCount(channels),
      controlIn{nullptr, nullptr, nullptr},
      latencyOut(nullptr),
      reductionOut(nullptr),
      inputs{nullptr, nullptr},
      outputs{nullptr, nullptr},
      meter(std::move(delay)),
      seen{0u, 0u, 0u},
      haveSeen(false) {}

int32_t TLv2Limiter::Latency() const { return TLimiter::GetSizeDelayLine(rate) - 1; }

void TLv2Limiter::ConnectPort(uint32_t port, void* data) {
  switch (port) {
    case kPortInputGain:
    case kPortOutCeiling:
    case kPortSoftness:
      controlIn[port - kPortInputGain] = static_cast<const float*>(data);
      return;
    case kPortLatency:
      latencyOut = static_cast<float*>(data);
      return;
    case kPortGainReduction:
      reductionOut = static_cast<float*>(data);
      return;
    default:
      break;
  }
  if (port < kPortFirstAudio) {
    return;
  }
  const uint32_t audio = port - kPortFirstAudio;
  const uint32_t count = static_cast<uint32_t>(channelCount);
  if (audio < count) {
    inputs[audio] = static_cast<const float*>(data);
  } else if (audio < 2 * count) {
    outputs[audio - count] = static_cast<float*>(data);
  }
}

void TLv2Limiter::Activate() {
  // A failed start leaves the engine without channels; Run then outputs silence.
  engine.OnStart(rate, channelCount);
  engine.TakeDeepestLevel();
  meter->Reset();
}

void TLv2Limiter::Deactivate() { engine.OnStop(false, nullptr, 0, nullptr); }

void TLv2Limiter::TakeControls() {
  const float values[3] = {ControlValue(controlIn[0]), ControlValue(controlIn[1]),
                           ControlValue(controlIn[2])};
  const uint32_t bits[3] = {std::bit_cast<uint32_t>(values[0]),
                            std::bit_cast<uint32_t>(values[1]),
                            std::bit_cast<uint32_t>(values[2])};
  if (haveSeen && bits[0] == seen[0] && bits[1] == seen[1] && bits[2] == seen[2]) {
    return;
  }
  // Only a changed value is converted; the conversion is plain arithmetic (no library
  // call), so a run that converts costs a few hundred nanoseconds more than one that
  // does not.
  if (!haveSeen || bits[0] != seen[0]) {
    StoreSetting(engine.inputGain, InputGainOfDb(values[0]));
  }
  if (!haveSeen || bits[1] != seen[1]) {
    StoreSetting(engine.outCeiling, OutCeilingOfDb(values[1]));
  }
  if (!haveSeen || bits[2] != seen[2]) {
    StoreSetting(engine.softness, SoftnessOfStep(SoftnessStepOf(values[2])));
  }
  for (int32_t i = 0; i < 3; ++i) {
    seen[i] = bits[i];
  }
  haveSeen = true;
}

void TLv2Limiter::WriteMeter(int32_t numSamples) {
  // The deepest half-wave's gain relative to an unlimited one is 1 / level; the level
  // shown is that of the half-waves whose blocks end where this block's output comes from.
  const float finished = engine.TakeDeepestLevel();
  const float level = numSamples > 0 ? meter->Next(numSamples, finished) : 1.0f;
  if (reductionOut == nullptr) {
    return;
  }
  float db = 0.0f;
  if (level > 1.0f) {
    db = static_cast<float>(-kDbPerNeper * hg::ExactLog(static_cast<double>(level)));
    if (!(db >= kGainReductionFloorDb)) {
      db = kGainReductionFloorDb;
    }
  }
  *reductionOut = db;
}

void TLv2Limiter::Run(uint32_t numSamples) {
  if (latencyOut != nullptr) {
    *latencyOut = static_cast<float>(Latency());
  }
  TakeControls();
  const int32_t n = numSamples > 0x7fffffffu ? 0x7fffffff : static_cast<int32_t>(numSamples);
  for (int32_t c = 0; c < channelCount; ++c) {
    if (inputs[c] == nullptr || outputs[c] == nullptr) {
      WriteMeter(0);
      return;
    }
  }
  if (n > 0 && engine.Process(inputs, outputs, n) != n) {
    // Not active, or a failed start: nothing is held, so silence comes out.
    for (int32_t c = 0; c < channelCount; ++c) {
      for (int32_t i = 0; i < n; ++i) {
        outputs[c][i] = 0.0f;
      }
    }
  }
  WriteMeter(n);
}
