// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

#include "ClapExtensions.h"
#include "ClapRecords.h"
#include "ClapState.h"
#include "TLimiter.h"

// One CLAP plug-in instance: the limiter engine for one or two channels, its three
// parameters in plain values, and the instance's place in the CLAP lifecycle. The
// record handed to the host and the extension tables live in ClapPlugin.cpp and call
// these functions; every one refuses (false, 0, nothing written, ERROR) a call in a
// state or on a thread the interface does not allow, or with a null or out-of-range
// argument.
//   record     : the host's view; pluginData points back here
//   host       : the host record, valid until after destruction; its extensions are
//                asked for in Init, each may be null
//   limiter    : the engine; started by Activate (allocates), stopped by Deactivate
//   phase      : kCreated -> Init -> kInactive <-> kActive <-> kProcessing
//   audioBusy  : held by every audio-thread call while it runs, and by Deactivate and
//                the destructor while they stop the engine, so the two never overlap
//   gainDb, ceilingDb, step : the values last set through events, flush or a state
//                load, clamped to their ranges; read by the main thread at any time
//   whole rate, maxFrames, latency : fixed by the last Activate
class TClapLimiter {
 public:
  enum Phase : int32_t { kCreated, kInactive, kActive, kProcessing };

  clap::Plugin record;

  // No host call; the instance is in kCreated until Init.
  TClapLimiter(const clap::PluginDescriptor* descriptor, const clap::Host* host,
               int32_t channelCount);
  // Main thread, any phase: waits for a running audio call to leave, stops the engine.
  ~TClapLimiter();
  TClapLimiter(const TClapLimiter&) = delete;
  TClapLimiter& operator=(const TClapLimiter&) = delete;

  // Main thread, once: asks the host for thread-check, latency and params.
  bool Init();
  // Main thread, inactive: starts the engine at the rate with its fraction dropped (8 Hz
  // up); calls the host's latency.changed when the host read a different latency before.
  bool Activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames);
  // Main thread, active or processing: stops the engine without draining.
  void Deactivate();
  // Audio thread.
  bool StartProcessing();
  void StopProcessing();
  // Audio thread, active: empty delay lines and gain state, no allocation.
  void Reset();
  // Audio thread, processing: the block, split at every parameter event's frame.
  // No allocation, no lock, no library call.
  int32_t Process(const clap::Process* process);

  // Main thread, after Init.
  uint32_t AudioPortCount(bool isInput) const;
  bool AudioPortInfo(uint32_t index, bool isInput, clap::AudioPortInfo* info) const;
  uint32_t ParamCount() const;
  bool ParamInfo(uint32_t index, clap::ParamInfo* info) const;
  bool ParamValue(clap::Id id, double* value) const;
  bool ValueToText(clap::Id id, double value, char* text, uint32_t capacity) const;
  bool TextToValue(clap::Id id, const char* text, double* value) const;
  // The audio thread while active, else the main thread: every parameter event at once.
  void Flush(const clap::InputEvents* in);
  // Main thread: N - 1 for the rate of the last Activate, 0 before the first.
  uint32_t Latency();
  // Main or audio thread: the samples still to come out after the input ends (the
  // latency).
  uint32_t Tail() const;
  bool SaveState(const clap::OutputStream* stream) const;
  // Main thread, any phase after Init: all three values or none; then asks the host to
  // rescan the values.
  bool LoadState(const clap::InputStream* stream);

 private:
  bool OnMainThread() const;
  bool OnAudioThread() const;
  bool TryEnterAudio();
  void LeaveAudio();
  void WaitForAudio();
  void SetValue(clap::Id id, double value);
  void ApplyEvents(const clap::InputEvents* in, uint32_t frames, const float* const* inputs,
                   float* const* outputs);
  void ProcessSpan(const float* const* inputs, float* const* outputs, uint32_t from, uint32_t to);
  ClapSettings Settings() const;

  const clap::Host* host_;
  const clap::HostThreadCheck* threadCheck_ = nullptr;
  const clap::HostLatency* hostLatency_ = nullptr;
  const clap::HostParams* hostParams_ = nullptr;
  int32_t channelCount_;
  TLimiter limiter_;
  std::atomic<int32_t> phase_{kCreated};
  std::atomic<bool> audioBusy_{false};
  std::atomic<double> gainDb_;
  std::atomic<double> ceilingDb_;
  std::atomic<int32_t> step_;
  uint32_t maxFrames_ = 0;
  std::atomic<uint32_t> latency_{0};
  bool latencyRead_ = false;
  uint32_t latencyReadValue_ = 0;
};
