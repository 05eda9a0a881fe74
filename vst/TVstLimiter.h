// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "AudioEffectX.h"
#include "TLimiter.h"
#include "TLimiterProgram.h"

// The VST 2 effect: one limiter engine and a bank of sixteen programs behind the
// AudioEffectX interface. Two inputs, two outputs, three parameters, no editor.
// The current program (curProgram) is copied, all four fields, into the engine's
// settings at every parameter or program change; the engine reads them at each
// finished half-wave. Those copies are relaxed atomic stores, so setParameter and
// setProgram may run on one thread while processReplacing runs on another.
//   limiter  : the engine; started at resume with 1 or 2 channels, stopped at suspend
//   programs : the bank, indexed by program number 0..15; each softness is one of
//              SoftnessTable exactly
//   resumed  : between a resume and the next suspend, whether or not the engine started
class TVstLimiter : public AudioEffectX {
 public:
  static constexpr int32_t kNumPrograms = 16;
  static constexpr int32_t kNumChannels = 2;

  TLimiter limiter;
  TLimiterProgram programs[kNumPrograms];
  bool resumed;

  // Builds the record: 2 in, 2 out, unique id 'ZbKq', can mono, can replace. No host
  // query; initialDelay stays 0 until open.
  explicit TVstLimiter(audioMasterCallback audioMaster);
  // Does not stop the engine; the host suspends before closing.
  ~TVstLimiter() override;

  // Any thread, including during processing: the current program's setting, then the
  // whole program into the engine. Unknown indices store nothing; a NaN value changes
  // nothing at all.
  void setParameter(int32_t index, float value) override;
  // Any thread: the current program's setting as a normalised value; 0 when unknown.
  float getParameter(int32_t index) override;

  // Audio thread: the accumulating form does nothing.
  void process(float** inputs, float** outputs, int32_t sampleFrames) override;
  // Audio thread, between resume and suspend: the block straight into the engine; when
  // the engine could not start there, silence into the outputs it would have written
  // (both, or the first alone when input 1 is unconnected). Outside, nothing is written.
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;

  // Control thread: sample rate refreshed from the host, initialDelay set.
  void open() override;

  // Control thread (any thread while processing runs): programs 0..15 become current
  // and go into the engine; other numbers change nothing.
  void setProgram(int32_t program) override;
  // Control thread: at most 31 characters into the current program's name.
  void setProgramName(char* name) override;
  // Control thread: the current program's name, at most 32 bytes.
  void getProgramName(char* name) override;

  // Control thread: "dB", "dB" or the empty text; other indices write nothing.
  void getParameterLabel(int32_t index, char* label) override;
  // Control thread: the setting in dB ("%.2f") or the softness step ("%d"), at most 8
  // bytes; other indices write nothing.
  void getParameterDisplay(int32_t index, char* text) override;
  // Control thread: "Input Gain", "Out Ceiling" or "Softness"; other indices write
  // nothing.
  void getParameterName(int32_t index, char* text) override;

  // Control thread: the rate is stored and initialDelay set; the engine is not touched.
  void setSampleRate(float rate) override;
  // Control thread, no processing running: the engine stops, held audio is discarded.
  void suspend() override;
  // Control thread, no processing running: rate refreshed, initialDelay set, the engine
  // (re)started with 2 channels, or 1 when the host reports input 1 unconnected.
  void resume() override;

  // Control thread: "Harrowgleam" and its terminator, 12 bytes.
  bool getEffectName(char* name) override;

  // The sample rate with its fraction dropped, within the range of int32_t (NaN gives 0).
  static int32_t WholeRate(float rate);
  // The latency for a rate: the effect's (TEffect::LatencyForRate), 0 for a rate it
  // cannot run at.
  static int32_t DelayForRate(float rate);

 private:
  void CopyCurrentProgramToEngine();
};
