// SPDX-License-Identifier: MIT
#include "TLimiter.h"

#include <cstring>
#include <new>

#include "BlockProcess.h"
#include "TChannelBufferSet.h"
#include "TTruePeakChannel.h"

TLimiter::TLimiter()
    : channels(nullptr),
      sampleRate(0),
      numChannels(0),
      primed(false),
      truePeak(false),
      truePeakReady(false),
      peakChannels(nullptr),
      truePeakActive(false) {}

TLimiter::~TLimiter() { ReleaseChannels(); }

int32_t TLimiter::GetSizeDelayLine(int32_t rate) { return rate / 8; }

bool TLimiter::OnStart(int32_t rate, int32_t channelCount) {
  ReleaseChannels();
  sampleRate = rate;
  numChannels = channelCount;
  primed = false;
  truePeakActive = truePeak;
  const int32_t cells = GetSizeDelayLine(rate);
  if (channelCount < 0 || (channelCount > 0 && cells < 1)) {
    return false;
  }
  channels = new (std::nothrow) TLimiterChannel*[static_cast<uint32_t>(channelCount)];
  if (channels == nullptr) {
    return false;
  }
  for (int32_t c = 0; c < channelCount; ++c) {
    channels[c] = nullptr;
  }
  try {
    for (int32_t c = 0; c < channelCount; ++c) {
      channels[c] = new TLimiterChannel(cells);
    }
    const bool ready = truePeak || (truePeakReady && cells >= TTruePeakChannel::kMinRing);
    if (ready && channelCount > 0) {
      peakChannels = new TTruePeakChannel*[static_cast<uint32_t>(channelCount)];
      for (int32_t c = 0; c < channelCount; ++c) {
        peakChannels[c] = nullptr;
      }
      for (int32_t c = 0; c < channelCount; ++c) {
        peakChannels[c] = new TTruePeakChannel(cells, rate);
      }
    }
  } catch (...) {
    ReleaseChannels();
    return false;
  }
  return true;
}

void TLimiter::Restart() {
  if (channels == nullptr) {
    return;
  }
  primed = false;
  for (int32_t c = 0; c < numChannels; ++c) {
    channels[c]->Clear();
    if (peakChannels != nullptr) {
      peakChannels[c]->Clear();
    }
  }
}

void TLimiter::ReleaseChannels() {
  if (peakChannels != nullptr) {
    for (int32_t c = 0; c < numChannels; ++c) {
      delete peakChannels[c];
    }
    delete[] peakChannels;
    peakChannels = nullptr;
  }
  if (channels == nullptr) {
    return;
  }
  for (int32_t c = 0; c < numChannels; ++c) {
    delete channels[c];
  }
  delete[] channels;
  channels = nullptr;
}

int32_t TLimiter::GetNumSamplesInDelayLine() const {
  if (channels == nullptr || numChannels < 1) {
    return 0;
  }
  return channels[0]->NumSamplesHeld();
}

namespace {

using ChannelRoutine = void (*)(TLimiterChannel&, const TLimiterProgram&, const float*, float*,
                                int32_t);

// Priming on the first block of a start; false when there is nothing to process.
bool Prime(TLimiter& limiter, const float* const* inputs, int32_t numSamples) {
  if (numSamples <= 0 || limiter.channels == nullptr) {
    return false;
  }
  if (!limiter.primed) {
    limiter.primed = true;
    for (int32_t c = 0; c < limiter.numChannels; ++c) {
      const float first = inputs[c][0];
      limiter.channels[c]->prevSeed = (first != 0.0f) ? -first : 1.0f;
    }
  }
  return limiter.numChannels >= 1;
}

// Priming, then the routine over every channel.
int32_t ProcessWith(TLimiter& limiter, ChannelRoutine routine, const float* const* inputs,
                    float* const* outputs, int32_t numSamples) {
  if (!Prime(limiter, inputs, numSamples)) {
    return 0;
  }
  for (int32_t c = 0; c < limiter.numChannels; ++c) {
    routine(*limiter.channels[c], limiter, inputs[c], outputs[c], numSamples);
  }
  return numSamples;
}

// Whether a block's first samples (up to kLook) change sign densely, about as often as
// a block of half-waves that a pair takes together pays for (one in four samples).
bool ChangesSignDensely(const float* input, int32_t numSamples) {
  constexpr int32_t kLook = 32;
  const int32_t look = numSamples < kLook ? numSamples : kLook;
  int32_t changes = 0;
  for (int32_t i = 1; i < look; ++i) {
    changes += (input[i] < 0.0f) != (input[i - 1] < 0.0f) ? 1 : 0;
  }
  return changes * 4 >= look;
}

// Priming, then the block-wise loop over the two channels of a stereo instance: together
// (ProcessChannelPairBlock) while they end half-waves densely, else one after the other;
// every kPairRetry blocks apart, a glance at both inputs' signs tells whether to try them
// together again. Speed only: both ways give the same bits.
int32_t ProcessStereo(TLimiter& limiter, const float* const* inputs, float* const* outputs,
                      int32_t numSamples) {
  constexpr int32_t kPairRetry = 32;
  if (!Prime(limiter, inputs, numSamples)) {
    return 0;
  }
  TLimiterChannel& a = *limiter.channels[0];
  TLimiterChannel& b = *limiter.channels[1];
  if (a.pairWait == 0) {
    const bool dense = ProcessChannelPairBlock(a, b, limiter, inputs[0], outputs[0], inputs[1],
                                               outputs[1], numSamples);
    a.pairWait = dense ? 0 : kPairRetry;
    return numSamples;
  }
  if (--a.pairWait == 0 &&
      !(ChangesSignDensely(inputs[0], numSamples) && ChangesSignDensely(inputs[1], numSamples))) {
    a.pairWait = kPairRetry;
  }
  ProcessChannelBlock(a, limiter, inputs[0], outputs[0], numSamples);
  ProcessChannelBlock(b, limiter, inputs[1], outputs[1], numSamples);
  return numSamples;
}

// The true-peak mode: one sample step after the other, in blocks and sample by sample
// alike, so both give the same bits by construction.
int32_t ProcessTruePeak(TLimiter& limiter, const float* const* inputs, float* const* outputs,
                        int32_t numSamples) {
  if (!Prime(limiter, inputs, numSamples)) {
    return 0;
  }
  for (int32_t c = 0; c < limiter.numChannels; ++c) {
    TLimiterChannel& ch = *limiter.channels[c];
    TTruePeakChannel& peak = *limiter.peakChannels[c];
    const float* const input = inputs[c];
    float* const output = outputs[c];
    for (int32_t i = 0; i < numSamples; ++i) {
      output[i] = peak.Step(ch, limiter, input[i]);
    }
  }
  return numSamples;
}

}  // namespace

bool TLimiter::SelectTruePeak(bool on) {
  if (on && peakChannels == nullptr) {
    return false;
  }
  if (on != truePeakActive) {
    truePeakActive = on;
    Restart();
  }
  return true;
}

int32_t TLimiter::Process(const float* const* inputs, float* const* outputs, int32_t numSamples) {
  if (peakChannels != nullptr && truePeakActive) {
    return ProcessTruePeak(*this, inputs, outputs, numSamples);
  }
  if (numChannels == 2) {
    return ProcessStereo(*this, inputs, outputs, numSamples);
  }
  return ProcessWith(*this, ProcessChannelBlock, inputs, outputs, numSamples);
}

int32_t TLimiter::ProcessSampleBySample(const float* const* inputs, float* const* outputs,
                                        int32_t numSamples) {
  if (peakChannels != nullptr && truePeakActive) {
    return ProcessTruePeak(*this, inputs, outputs, numSamples);
  }
  return ProcessWith(*this, ProcessChannelSamples, inputs, outputs, numSamples);
}

float TLimiter::TakeDeepestLevel() {
  float deepest = 1.0f;
  if (channels == nullptr) {
    return deepest;
  }
  for (int32_t c = 0; c < numChannels; ++c) {
    TLimiterChannel& ch = *channels[c];
    if (ch.deepestLevel > deepest) {
      deepest = ch.deepestLevel;
    }
    ch.deepestLevel = 1.0f;
  }
  return deepest;
}

bool TLimiter::OnStop(bool drain, float* const* destinations, int32_t offset, int32_t* countOut) {
  bool result = true;
  if (countOut != nullptr) {
    *countOut = 0;
  }
  const int32_t held = drain ? GetNumSamplesInDelayLine() : 0;
  if (held > 0 && offset >= 0) {
    const int32_t length = GetSizeDelayLine(sampleRate) - 1;
    TChannelBufferSet tail;
    TChannelBufferSet silence;
    if (tail.Allocate(numChannels, length) && silence.Allocate(numChannels, length)) {
      silence.Clear();
      Process(silence.buffers, tail.buffers, length);
      if (countOut != nullptr) {
        *countOut = held;
      }
      // The held samples are the last `held` of each tail buffer; move them to its head
      // so the tail buffers themselves serve as the sources.
      for (int32_t c = 0; c < numChannels; ++c) {
        std::memmove(tail.buffers[c], tail.buffers[c] + (length - held),
                     static_cast<size_t>(held) * sizeof(float));
      }
      result = FlushBuffers(tail.buffers, held, 0, destinations, offset) != 0;
    }
  }
  ReleaseChannels();
  return result;
}

int32_t TLimiter::FlushBuffers(const float* const* sources, int32_t count, int32_t reserved,
                               float* const* destinations, int32_t offset) {
  (void)reserved;
  if (count <= 0 || offset < 0) {
    return count;
  }
  for (int32_t c = 0; c < numChannels; ++c) {
    std::memcpy(destinations[c] + offset, sources[c], static_cast<size_t>(count) * sizeof(float));
  }
  return count;
}
