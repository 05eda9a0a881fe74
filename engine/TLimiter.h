// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "TLimiterChannel.h"
#include "TLimiterProgram.h"

class TTruePeakChannel;

// The limiter engine: its settings (the TLimiterProgram base) and, while started, one
// delay line per channel. Lifecycle: construct, then any number of OnStart / Process... /
// OnStop cycles, then destroy. Only OnStart and OnStop allocate; Process neither
// allocates nor blocks. Failures are results, never exceptions. The calls on one
// instance are made one at a time; the settings alone may be written from another
// thread while Process runs (through StoreSetting or program assignment).
//   channels    : numChannels owned records, present exactly while started, else null
//   sampleRate  : samples per second given to the last OnStart
//   numChannels : channel count given to the last OnStart
//   primed      : cleared by OnStart, set by the first block of at least one sample
//   truePeak    : the mode the next OnStart starts in: false (the default) limits sample
//                 peaks; true also holds the interpolated peaks between samples under the
//                 ceiling (TTruePeakChannel.h). Written only while the instance is stopped
//   truePeakReady : the next OnStart also readies the true-peak mode when it starts in
//                 the sample-peak mode, so that SelectTruePeak can switch (where the rate
//                 allows it, 1024 Hz and up; below, the start succeeds without it)
//   peakChannels: while started with the true-peak mode ready, one owned record per
//                 channel beside channels[c]; else null
//   truePeakActive : the mode Process runs: set by OnStart from truePeak, by SelectTruePeak
class TLimiter : public TLimiterProgram {
 public:
  TLimiterChannel** channels;
  int32_t sampleRate;
  int32_t numChannels;
  bool primed;
  bool truePeak;
  bool truePeakReady;
  TTruePeakChannel** peakChannels;
  bool truePeakActive;

  TLimiter();
  // Releases channel records left over by a caller that did not stop first.
  virtual ~TLimiter();
  TLimiter(const TLimiter&) = delete;
  TLimiter& operator=(const TLimiter&) = delete;
  using TLimiterProgram::operator=;

  // Builds numChannels empty delay lines of GetSizeDelayLine(rate) cells. A started
  // instance is stopped first. False, with nothing allocated, when memory runs out,
  // numChannels is negative, or the rate gives fewer than one cell (rates below 8; in the
  // true-peak mode fewer than TTruePeakChannel::kMinRing cells, rates below 1024).
  bool OnStart(int32_t rate, int32_t channelCount);

  // Empties the delay lines and the gain state of every channel, as OnStart at the same
  // rate and channel count would, without allocating: audio thread. Settings are kept.
  // Nothing happens when the instance is not started.
  void Restart();

  // Limits one block: numSamples samples per channel go in, as many delayed, limited
  // samples come out. outputs[c] may be inputs[c]. Returns numSamples, or 0 when the
  // instance holds no channels or numSamples is not positive (then nothing is touched).
  // Audio thread; allocates nothing, locks nothing.
  int32_t Process(const float* const* inputs, float* const* outputs, int32_t numSamples);

  // The same as Process, bit for bit, taken literally one sample at a time: the plain
  // definition the block-wise Process falls back to and is tested and timed against.
  int32_t ProcessSampleBySample(const float* const* inputs, float* const* outputs,
                                int32_t numSamples);

  // Ends a cycle. With drain, first pushes the held samples out through silence and
  // hands them to FlushBuffers at destinations[c] + offset; *countOut (if given) gets
  // their number, at most GetSizeDelayLine(sampleRate) - 1. Always leaves the instance
  // not started. False only when a drain delivered samples and FlushBuffers returned 0.
  bool OnStop(bool drain, float* const* destinations, int32_t offset, int32_t* countOut);

  // Copies count samples of each of the numChannels sources to destinations[c] + offset
  // and returns count. Works in every state; copies nothing for a negative count or
  // offset. Overridable to deliver drained samples elsewhere.
  virtual int32_t FlushBuffers(const float* const* sources, int32_t count, int32_t reserved,
                               float* const* destinations, int32_t offset);

  // Delay-line cells for a rate: rate / 8 truncated toward zero. The latency is one less.
  static int32_t GetSizeDelayLine(int32_t rate);

  // Samples channel 0 holds and has not yet output; 0 when no channel exists.
  int32_t GetNumSamplesInDelayLine() const;

  // For a gain-reduction meter: the largest level any channel's half-wave gain was worked
  // out from since the last call (1.0 when no half-wave was reduced, or none finished, or
  // the instance holds no channels), and starts the next such span. A half-wave's gain
  // relative to an unlimited half-wave is 1 / that level. Audio thread, like Process.
  float TakeDeepestLevel();

  // Whether Process runs the true-peak mode.
  bool IsTruePeak() const { return peakChannels != nullptr && truePeakActive; }

  // Switches between the sample-peak and the true-peak mode while started; a change
  // restarts the delay lines and the gain state (Restart: the next N - 1 outputs are
  // 0.0). False, nothing changed, when the true-peak mode is asked for but was not readied
  // by OnStart. Audio thread; allocates nothing.
  bool SelectTruePeak(bool on);

  // Destroys every channel record and the array; channels is null afterwards.
  void ReleaseChannels();
};
