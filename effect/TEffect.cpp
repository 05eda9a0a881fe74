// SPDX-License-Identifier: MIT
#include "TEffect.h"

#include <bit>
#include <cstdint>

#include "EffectState.h"
#include "SettingScales.h"

namespace {

static_assert(std::atomic<double>::is_always_lock_free &&
              std::atomic<uint32_t>::is_always_lock_free &&
              std::atomic<float>::is_always_lock_free);
static_assert(kEffectParamCount <= 32, "pending_ holds one bit per row");

constexpr uint32_t kAllRows = kEffectParamCount == 32 ? ~0u : (1u << kEffectParamCount) - 1u;

}  // namespace

TEffect::TEffect(int32_t channelCount, TEffectBypass bypass)
    : channelCount_(channelCount < 1 ? 1
                                     : (channelCount > kMaxChannels ? kMaxChannels : channelCount)),
      offersBypass_(bypass == TEffectBypass::kOffered),
      limiter_(),
      meter_(),
      pending_(kAllRows) {
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    values_[id].store(EffectParamAt(id)->defaultValue, std::memory_order_relaxed);
  }
  TakePendingValues();
}

int32_t TEffect::WholeRate(double sampleRate) {
  // The comparison first, so no NaN or out-of-range double is converted.
  if (!(sampleRate >= 8.0 && sampleRate < 2147483648.0)) {
    return 0;
  }
  return static_cast<int32_t>(sampleRate);
}

int32_t TEffect::LatencyForRate(double sampleRate) {
  const int32_t rate = WholeRate(sampleRate);
  return rate != 0 ? TLimiter::GetSizeDelayLine(rate) - 1 : 0;
}

// The engine started in the sample-peak mode with the true-peak mode ready, so that the
// switch can change modes on the audio thread without allocating.
bool TEffect::StartLimiter(int32_t rate) {
  limiter_.truePeak = false;
  limiter_.truePeakReady = true;
  return limiter_.OnStart(rate, channelCount_);
}

bool TEffect::Activate(double sampleRate) {
  Deactivate();
  const int32_t rate = WholeRate(sampleRate);
  if (rate == 0) {
    return false;
  }
  meter_ = TMeterDelay::Create(LatencyForRate(rate));
  if (offersBypass_) {
    bypass_ = TBypassDelay::Create(channelCount_, LatencyForRate(rate));
  }
  if (rate >= TDcBlocker::kLowestRate) {
    highPass_ = TDcBlocker::Create(channelCount_, rate);
  }
  if (meter_ == nullptr || (offersBypass_ && bypass_ == nullptr) ||
      (rate >= TDcBlocker::kLowestRate && highPass_ == nullptr) || !StartLimiter(rate)) {
    meter_.reset();
    bypass_.reset();
    highPass_.reset();
    return false;
  }
  highPassOn_ = false;
  pending_.store(kAllRows, std::memory_order_relaxed);
  TakePendingValues();
  limiter_.TakeDeepestLevel();
  reduction_.store(0.0f, std::memory_order_relaxed);
  rate_.store(rate, std::memory_order_release);
  return true;
}

void TEffect::Deactivate() {
  if (!IsActive()) {
    return;
  }
  rate_.store(0, std::memory_order_release);
  limiter_.OnStop(false, nullptr, 0, nullptr);
  meter_.reset();
  bypass_.reset();
  highPass_.reset();
  reduction_.store(0.0f, std::memory_order_relaxed);
}

void TEffect::SetValue(uint32_t id, double plain) {
  if (id >= kEffectParamCount || plain != plain) {
    return;
  }
  values_[id].store(ClampPlain(id, plain), std::memory_order_relaxed);
  pending_.fetch_or(1u << id, std::memory_order_release);
}

void TEffect::SetBypass(bool on) {
  if (offersBypass_) {
    bypassed_.store(on, std::memory_order_relaxed);
  }
}

double TEffect::Value(uint32_t id) const {
  return id < kEffectParamCount ? values_[id].load(std::memory_order_relaxed) : 0.0;
}

void TEffect::ApplyChanges(const TEffectChanges* changes) {
  const uint32_t count = changes != nullptr ? changes->Count() : 0u;
  for (uint32_t i = 0; i < count; ++i) {
    TEffectChange change;
    if (changes->At(i, &change)) {
      SetValue(change.id, change.plain);
    }
  }
}

void TEffect::TakePendingValues() {
  uint32_t pending = pending_.exchange(0u, std::memory_order_acquire);
  while (pending != 0u) {
    const uint32_t id = static_cast<uint32_t>(std::countr_zero(pending));
    pending &= pending - 1u;
    const TEffectParam& param = *EffectParamAt(id);
    const float setting = param.toSetting(values_[id].load(std::memory_order_relaxed));
    if (param.setting != nullptr) {
      StoreSetting(limiter_.*param.setting, setting);
    } else if (id == kParamHighPass) {
      const bool on = setting != 0.0f;
      if (on && !highPassOn_ && highPass_ != nullptr) {
        highPass_->Reset();
      }
      highPassOn_ = on;
    } else if (id == kParamTruePeak) {
      // A change restarts the delay line (below 1024 Hz the mode stays off).
      limiter_.SelectTruePeak(setting != 0.0f);
    }
  }
}

void TEffect::Reset() {
  if (!IsActive()) {
    return;
  }
  limiter_.Restart();
  limiter_.TakeDeepestLevel();
  meter_->Reset();
  if (bypass_ != nullptr) {
    bypass_->Reset();
  }
  if (highPass_ != nullptr) {
    highPass_->Reset();
  }
  reduction_.store(0.0f, std::memory_order_relaxed);
}

void TEffect::ProcessSpan(const float* const* inputs, float* const* outputs, uint32_t from,
                          uint32_t to) {
  TakePendingValues();
  if (to <= from) {
    return;
  }
  const float* in[kMaxChannels];
  float* out[kMaxChannels];
  for (int32_t c = 0; c < channelCount_; ++c) {
    in[c] = inputs[c] + from;
    out[c] = outputs[c] + from;
  }
  const int32_t n = static_cast<int32_t>(to - from);
  const bool filtered = highPassOn_ && highPass_ != nullptr;
  if (bypass_ != nullptr && bypassed_.load(std::memory_order_relaxed)) {
    // Bypassed: the limiter runs into the scratch, a piece at a time, before the
    // delayed input takes the output (which may be the input's buffer); with the
    // high-pass on, the filter first fills the scratch and the limiter runs there.
    float* const* scratch = bypass_->Scratch();
    const float* scratchIn[kMaxChannels];
    for (int32_t c = 0; c < channelCount_; ++c) {
      scratchIn[c] = scratch[c];
    }
    for (int32_t done = 0; done < n;) {
      const int32_t m =
          n - done < TBypassDelay::kScratchSamples ? n - done : TBypassDelay::kScratchSamples;
      const float* pieceIn[kMaxChannels];
      float* pieceOut[kMaxChannels];
      for (int32_t c = 0; c < channelCount_; ++c) {
        pieceIn[c] = in[c] + done;
        pieceOut[c] = out[c] + done;
      }
      if (filtered) {
        highPass_->Process(pieceIn, scratch, m);
        limiter_.Process(scratchIn, scratch, m);
      } else {
        limiter_.Process(pieceIn, scratch, m);
      }
      bypass_->Exchange(pieceIn, pieceOut, m);
      done += m;
    }
    return;
  }
  if (bypass_ != nullptr) {
    bypass_->Push(in, n);
  }
  if (filtered) {
    // Filtered into the outputs, then limited there in place.
    highPass_->Process(in, out, n);
    for (int32_t c = 0; c < channelCount_; ++c) {
      in[c] = out[c];
    }
  }
  if (limiter_.Process(in, out, n) != n) {
    // Not active: nothing is held, so silence comes out.
    for (int32_t c = 0; c < channelCount_; ++c) {
      for (int32_t i = 0; i < n; ++i) {
        out[c][i] = 0.0f;
      }
    }
  }
}

void TEffect::ReadMeter(uint32_t frames) {
  // The deepest half-wave's gain relative to an unlimited one is 1 / level; the level
  // read is that of the half-waves whose blocks end where this block's output comes from.
  const float finished = limiter_.TakeDeepestLevel();
  const int32_t n =
      frames > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(frames);
  const float level = (n > 0 && meter_ != nullptr) ? meter_->Next(n, finished) : 1.0f;
  float db = 0.0f;
  if (level > 1.0f) {
    db = static_cast<float>(-GainToDb(static_cast<double>(level)));
    if (!(db >= kReductionFloorDb)) {
      db = kReductionFloorDb;
    }
  }
  reduction_.store(db, std::memory_order_relaxed);
}

void TEffect::Process(const float* const* inputs, float* const* outputs, uint32_t frames,
                      const TEffectChanges* changes) {
  // The engine counts samples in int32_t; a longer block is cut into pieces by the
  // spans below as it would be at changes (its audio is the same).
  constexpr uint32_t kLongestSpan = 0x40000000u;
  const uint32_t count = changes != nullptr ? changes->Count() : 0u;
  uint32_t done = 0;
  for (uint32_t i = 0; i < count; ++i) {
    TEffectChange change;
    if (!changes->At(i, &change)) {
      continue;
    }
    const uint32_t at = change.frame < frames ? change.frame : frames;
    while (at > done) {
      const uint32_t to = at - done > kLongestSpan ? done + kLongestSpan : at;
      ProcessSpan(inputs, outputs, done, to);
      done = to;
    }
    SetValue(change.id, change.plain);
  }
  do {
    const uint32_t to = frames - done > kLongestSpan ? done + kLongestSpan : frames;
    ProcessSpan(inputs, outputs, done, to);
    done = to;
  } while (done < frames);
  ReadMeter(frames);
}

size_t TEffect::SaveState(uint8_t* bytes, size_t capacity) const {
  double values[kEffectParamCount];
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    values[id] = Value(id);
  }
  return EncodeEffectState(values, bytes, capacity);
}

bool TEffect::LoadState(const uint8_t* bytes, size_t size) {
  double values[kEffectParamCount];
  if (!DecodeEffectState(bytes, size, values)) {
    return false;
  }
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    SetValue(id, values[id]);
  }
  return true;
}
