// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "EffectParameters.h"
#include "TBypassDelay.h"
#include "TDcBlocker.h"
#include "TLimiter.h"
#include "TMeterDelay.h"

// A change of one parameter's plain value, at a frame of the block being processed.
struct TEffectChange {
  uint32_t frame;
  uint32_t id;
  double plain;
};

// The changes of one block, in the host's order, as a format's event list gives them:
// At fills *change and returns true, or returns false for an entry that is no value
// change. Called on the thread of the Process or ApplyChanges it is given to; both
// must neither allocate nor lock.
class TEffectChanges {
 public:
  virtual uint32_t Count() const = 0;
  virtual bool At(uint32_t index, TEffectChange* change) const = 0;

 protected:
  ~TEffectChanges() = default;
};

// Changes held in an array the caller owns.
class TEffectChangeArray final : public TEffectChanges {
 public:
  TEffectChangeArray(const TEffectChange* changes, uint32_t count)
      : changes_(changes), count_(count) {}
  uint32_t Count() const override { return changes_ != nullptr ? count_ : 0u; }
  bool At(uint32_t index, TEffectChange* change) const override {
    *change = changes_[index];
    return true;
  }

 private:
  const TEffectChange* changes_;
  uint32_t count_;
};

// Whether a format offers its host the effect's bypass (TEffect::SetBypass). Offered, the
// effect keeps a copy of its input delayed by the latency all the while; a format with no
// bypass of its own (LV2's hosts bypass a plug-in by not running it) makes the effect
// without, and saves that copy.
enum class TEffectBypass { kOffered, kNone };

// The effect as a plug-in format sees it, whatever the format: the limiter engine for
// one or two channels, the parameters of the table in plain values, the latency, the
// gain-reduction meter and the saved state. Lifecycle: construct, then any number of
// Activate / Process... / Deactivate cycles, then destroy. Activate and Deactivate are
// the only calls that allocate or free, and are never made while Process or Reset
// runs; Process, Reset and ApplyChanges are made one at a time (the audio thread);
// SetValue, Value, Latency and ReductionDb may be called from any thread at any time.
//   limiter_   : the engine; started exactly while active, with its true-peak mode readied
//                (TLimiter::truePeakReady), which the True Peak row selects: a change of
//                the switch restarts the delay line
//   meter_     : the reduction levels on their way to the output; present while active
//   highPass_  : the 5 Hz high-pass (the tool's --dc-block filter) run on the input before
//                the engine while highPassOn_; present while active at a rate it serves
//                (TDcBlocker::kLowestRate and up; below, the switch does nothing)
//   highPassOn_: the switch as the audio thread last took it; switched on, the filter
//                starts afresh, as the tool's does at a file's start
//   bypass_    : the input on its way to the output while bypassed (the limiter then
//                runs into its scratch); present while active, when the bypass is offered
//   offersBypass_ : whether the host can bypass the effect (TEffectBypass)
//   bypassed_  : the host's bypass, read at the start of every span
//   values_    : each row's plain value, clamped to its range; the one copy of the truth
//   pending_   : bit id set when values_[id] changed and the engine's setting has not
//                been made from it yet; the audio thread clears it (the engine's settings
//                are written by Process and Activate alone)
//   rate_      : the whole rate of the active cycle, 0 while not active
//   reduction_ : the meter's last reading in dB, 0 down to kReductionFloorDb
class TEffect {
 public:
  static constexpr int32_t kMaxChannels = 2;
  // The lowest reading of the meter; deeper reductions read as this.
  static constexpr float kReductionFloorDb = -60.0f;

  // The channel count clamped to 1..kMaxChannels; every value at its default; the bypass
  // offered or not. No allocation but the object's own.
  explicit TEffect(int32_t channelCount, TEffectBypass bypass = TEffectBypass::kOffered);
  ~TEffect() = default;
  TEffect(const TEffect&) = delete;
  TEffect& operator=(const TEffect&) = delete;

  int32_t ChannelCount() const { return channelCount_; }

  // The rate the effect runs at for a sample rate: its fraction dropped; 0 when the
  // effect cannot run at it (below 8 Hz, NaN, above INT32_MAX). Any thread.
  static int32_t WholeRate(double sampleRate);
  // The latency at a sample rate: WholeRate / 8 - 1 samples; 0 for a rate refused.
  static int32_t LatencyForRate(double sampleRate);

  // Main thread: starts a cycle at the rate with empty delay lines, an empty meter and
  // the engine's settings made from the values; an active effect is deactivated first.
  // Allocates. False, with nothing held (not active), for a rate WholeRate refuses or
  // when memory runs out.
  bool Activate(double sampleRate);
  // Main thread: ends the cycle without draining; frees. Nothing happens when not active.
  void Deactivate();
  // Any thread.
  bool IsActive() const { return rate_.load(std::memory_order_acquire) != 0; }
  // Any thread: the latency of the active cycle, 0 while not active.
  int32_t Latency() const { return LatencyForRate(rate_.load(std::memory_order_acquire)); }

  // Any thread, lock-free: the row's value becomes `plain` clamped to its range (a step
  // rounded); the engine takes it at the start of the next span Process runs. NaN and
  // unknown ids change nothing.
  void SetValue(uint32_t id, double plain);
  // Any thread, lock-free: the row's value; 0 for an unknown id.
  double Value(uint32_t id) const;
  // Any thread, lock-free: bypassed, the effect's output is its input of Latency()
  // samples earlier, unchanged, so that a host's bypass never shifts the track in time;
  // the limiter runs on unheard, so that its output joins seamlessly when the bypass
  // ends. Takes effect at the start of the next span Process runs (a format that has
  // bypass points cuts its block there). Not a value of the table: not in the state.
  // Nothing happens when the effect was made without the bypass (TEffectBypass::kNone).
  void SetBypass(bool on);
  bool Bypassed() const { return bypassed_.load(std::memory_order_relaxed); }
  // SetValue for every change of the list, in its order (frames are not looked at).
  // Any thread that may call SetValue; nothing happens for a null list.
  void ApplyChanges(const TEffectChanges* changes);

  // Audio thread, while active: empties the delay lines, the gain state and the meter,
  // as Activate at the same rate would, without allocating. Values are kept. Nothing
  // happens while not active.
  void Reset();

  // Audio thread: limits frames samples per channel from inputs[c] into outputs[c]
  // (each may be the other; both hold ChannelCount() buffers when frames > 0). The
  // changes (null for none) apply at their frames: the block is cut at each, a change
  // before one already applied (out of order) applies where the block stands, one
  // beyond the block at its end. While not active the changes apply and silence is
  // written. While bypassed, the output is the input delayed by the latency (the limiter
  // keeps running unheard). Then the meter reads the reduction of the half-waves this block outputs
  // (0 dB for a block of no frames). Allocates nothing, locks nothing, calls no library.
  void Process(const float* const* inputs, float* const* outputs, uint32_t frames,
               const TEffectChanges* changes);

  // Any thread: the meter's last reading in dB: the deepest reduction among the
  // half-waves output by the last block, 0 for none, never below kReductionFloorDb.
  float ReductionDb() const { return reduction_.load(std::memory_order_relaxed); }

  // Any thread: writes the state of the values (EffectState.h) into bytes and returns
  // its size; 0, nothing written, when capacity is below EffectStateSize().
  size_t SaveState(uint8_t* bytes, size_t capacity) const;
  // Any thread that may call SetValue: every value from the state, or none (false) when
  // the bytes are not a well-formed state.
  bool LoadState(const uint8_t* bytes, size_t size);

 private:
  void TakePendingValues();
  bool StartLimiter(int32_t rate);
  void ProcessSpan(const float* const* inputs, float* const* outputs, uint32_t from, uint32_t to);
  void ReadMeter(uint32_t frames);

  int32_t channelCount_;
  bool offersBypass_;
  TLimiter limiter_;
  std::unique_ptr<TMeterDelay> meter_;
  std::unique_ptr<TBypassDelay> bypass_;
  std::unique_ptr<TDcBlocker> highPass_;
  bool highPassOn_ = false;
  std::atomic<double> values_[kEffectParamCount];
  std::atomic<uint32_t> pending_;
  std::atomic<int32_t> rate_{0};
  std::atomic<float> reduction_{0.0f};
  std::atomic<bool> bypassed_{false};
};
