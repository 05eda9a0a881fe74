// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

#include "ClapExtensions.h"
#include "ClapRecords.h"
#include "TEffect.h"

// One CLAP plug-in instance: the effect (TEffect) for one or two channels and the
// instance's place in the CLAP lifecycle; the parameters are the effect's table, their
// ids its row numbers. The record handed to the host and the extension tables live in
// ClapPlugin.cpp and call these functions; every one refuses (false, 0, nothing
// written, ERROR) a call in a state or on a thread the interface does not allow, or
// with a null or out-of-range argument. None throws.
//   record     : the host's view; pluginData points back here
//   host       : the host record, valid until after destruction; its extensions are
//                asked for in Init, each may be null
//   effect     : activated by Activate (allocates), deactivated by Deactivate; made without
//                the bypass (CLAP offers none here: a host bypasses a plug-in by not
//                processing it)
//   phase      : kCreated -> Init -> kInactive <-> kActive <-> kProcessing
//   audioBusy  : held by every audio-thread call while it runs, and by Deactivate and
//                the destructor while they deactivate the effect, so the two never overlap
//   maxFrames, latency : fixed by the last Activate
class TClapLimiter {
 public:
  enum Phase : int32_t { kCreated, kInactive, kActive, kProcessing };

  clap::Plugin record;

  // No host call; the instance is in kCreated until Init.
  TClapLimiter(const clap::PluginDescriptor* descriptor, const clap::Host* host,
               int32_t channelCount) noexcept;
  // Main thread, any phase: waits for a running audio call to leave, deactivates the
  // effect.
  ~TClapLimiter() noexcept;
  TClapLimiter(const TClapLimiter&) = delete;
  TClapLimiter& operator=(const TClapLimiter&) = delete;

  // Main thread, once: asks the host for thread-check, latency and params.
  bool Init() noexcept;
  // Main thread, inactive: activates the effect at the rate with its fraction dropped
  // (8 Hz up); calls the host's latency.changed when the host read a different latency
  // before.
  bool Activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) noexcept;
  // Main thread, active or processing: deactivates the effect without draining.
  void Deactivate() noexcept;
  // Audio thread.
  bool StartProcessing() noexcept;
  void StopProcessing() noexcept;
  // Audio thread, active: the effect's Reset (empty delay lines and gain state).
  void Reset() noexcept;
  // Audio thread, processing: the block, the effect cutting it at every parameter
  // event's frame. No allocation, no lock, no library call.
  int32_t Process(const clap::Process* process) noexcept;

  // Main thread, after Init.
  uint32_t AudioPortCount(bool isInput) const noexcept;
  bool AudioPortInfo(uint32_t index, bool isInput, clap::AudioPortInfo* info) const noexcept;
  uint32_t ParamCount() const noexcept;
  bool ParamInfo(uint32_t index, clap::ParamInfo* info) const noexcept;
  bool ParamValue(clap::Id id, double* value) const noexcept;
  bool ValueToText(clap::Id id, double value, char* text, uint32_t capacity) const noexcept;
  bool TextToValue(clap::Id id, const char* text, double* value) const noexcept;
  // The audio thread while active, else the main thread: every parameter event at once.
  void Flush(const clap::InputEvents* in) noexcept;
  // Main thread: N - 1 for the rate of the last Activate, 0 before the first.
  uint32_t Latency() noexcept;
  // Main or audio thread: the samples still to come out after the input ends (the
  // latency).
  uint32_t Tail() const noexcept;
  // Main thread, after Init: the effect's state bytes through the host's stream.
  bool SaveState(const clap::OutputStream* stream) const noexcept;
  // Main thread, any phase after Init: every value or none; then asks the host to
  // rescan the values.
  bool LoadState(const clap::InputStream* stream) noexcept;

 private:
  bool OnMainThread() const noexcept;
  bool OnAudioThread() const noexcept;
  bool TryEnterAudio() noexcept;
  void LeaveAudio() noexcept;
  void WaitForAudio() noexcept;

  const clap::Host* host_;
  const clap::HostThreadCheck* threadCheck_ = nullptr;
  const clap::HostLatency* hostLatency_ = nullptr;
  const clap::HostParams* hostParams_ = nullptr;
  TEffect effect_;
  std::atomic<int32_t> phase_{kCreated};
  std::atomic<bool> audioBusy_{false};
  uint32_t maxFrames_ = 0;
  std::atomic<uint32_t> latency_{0};
  bool latencyRead_ = false;
  uint32_t latencyReadValue_ = 0;
};
