// SPDX-License-Identifier: MIT
// The engine's Process on arbitrary sample bit patterns (NaN, infinities, denormals,
// FLT_MAX, structured tones and steps), with settings anywhere the parameter scales
// reach, changed between blocks. Checked per output sample by THalfWaveChecker (the
// ceiling of every finished half-wave of at most N - 1 samples with a finite peak, the
// +0.0 of one whose peak or level is infinite, the zeros while the delay line fills, the
// NaN rules), the drain included; and compared bit for bit with two more engines: one
// that gets the same stream cut into other blocks, in place, and one driven by the
// literal sample-by-sample loop (TLimiter::ProcessSampleBySample), the whole channel
// state included. Infinite peaks and levels: no NaN comes out of a channel that has had
// no NaN in, and the gain state stays finite, so the channel goes on limiting. Built with
// the block-wise loop's checks on (HG_BLOCK_CHECKS).
//
// Input layout: rate, channel count and a cut pattern, then operations until the bytes
// run out: a settings change (normalised input gain and ceiling, softness position) or a
// block (its length and a sample source per channel). The last byte decides the stop.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BitCompare.h"
#include "ChannelStateCompare.h"
#include "THalfWaveChecker.h"
#include "SettingScales.h"
#include "TLimiter.h"
#include "TLimiterProgram.h"

namespace {

constexpr int32_t kMaxChannels = 3;
constexpr int32_t kMaxBlock = 700;

[[noreturn]] void Die(const char* what, const char* detail) {
  std::fprintf(stderr, "process fuzzer: %s: %s\n", what, detail);
  std::abort();
}

void Require(bool condition, const char* what) {
  if (!condition) {
    Die(what, "");
  }
}

// A setting as the effect's scales make it: 10^(dB / 20) with dB linear in x, x in 0..1.
float ScaleGain(double x, double lowDb, double highDb) {
  return static_cast<float>(std::pow(10.0, (lowDb + (highDb - lowDb) * x) * 0.05));
}

struct TSettings {
  float inputGain = 1.0f;
  float outCeiling = 1.0f;
  float softness = SoftnessTable[kDefaultSoftnessPosition];
};

TSettings ConsumeSettings(FuzzedDataProvider& data) {
  TSettings s;
  // Corner values (0 and 1) are reached as often as the inside of the range.
  auto normalised = [&data]() {
    switch (data.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        return 0.0;
      case 1:
        return 1.0;
      default:
        return static_cast<double>(data.ConsumeProbability<float>());
    }
  };
  s.inputGain = ScaleGain(normalised(), kInputGainMinDb, kInputGainMaxDb);
  s.outCeiling = ScaleGain(normalised(), kOutCeilingMinDb, kOutCeilingMaxDb);
  s.softness = SoftnessTable[data.ConsumeIntegralInRange<int32_t>(0, kSoftnessPositions - 1)];
  return s;
}

void Apply(TLimiter& engine, const TSettings& s) {
  StoreSetting(engine.inputGain, s.inputGain);
  StoreSetting(engine.outCeiling, s.outCeiling);
  StoreSetting(engine.softness, s.softness);
}

float FromBits(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof(x));
  return x;
}

// One channel's samples for a block, from one of several sources.
void ConsumeSamples(FuzzedDataProvider& data, float* out, int32_t n, int64_t at, int32_t cells) {
  switch (data.ConsumeIntegralInRange<int>(0, 4)) {
    case 0:  // raw bit patterns
      for (int32_t i = 0; i < n; ++i) {
        out[i] = FromBits(data.ConsumeIntegral<uint32_t>());
      }
      break;
    case 1: {  // 16-bit PCM-like values at a gain of up to 4
      const float gain = 4.0f * data.ConsumeProbability<float>();
      for (int32_t i = 0; i < n; ++i) {
        out[i] = gain * static_cast<float>(data.ConsumeIntegral<int16_t>()) / 32768.0f;
      }
      break;
    }
    case 2: {  // a tone: period up to three delay lines, loud or quiet, with an offset
      const double period = 1.0 + data.ConsumeProbability<double>() * 3.0 * cells;
      const double amplitude = 4.0 * data.ConsumeProbability<double>();
      const double offset = (data.ConsumeProbability<double>() - 0.5) * amplitude;
      for (int32_t i = 0; i < n; ++i) {
        const double phase = 2.0 * 3.141592653589793 * static_cast<double>(at + i) / period;
        out[i] = static_cast<float>(amplitude * std::sin(phase) + offset);
      }
      break;
    }
    case 3: {  // a constant (including 0, -0, FLT_MAX, infinities, NaN)
      static const float kSpecial[] = {0.0f,     -0.0f,     1.0f,   -1.0f,   2.0f,
                                       1e-23f,   -1e-23f,   1e-45f, FLT_MAX, -FLT_MAX,
                                       INFINITY, -INFINITY, NAN};
      const float value = data.ConsumeBool() ? kSpecial[data.ConsumeIntegralInRange<size_t>(
                                                   0, sizeof(kSpecial) / sizeof(kSpecial[0]) - 1)]
                                             : FromBits(data.ConsumeIntegral<uint32_t>());
      for (int32_t i = 0; i < n; ++i) {
        out[i] = value;
      }
      break;
    }
    default: {  // alternating signs with fuzzed magnitudes: many one-sample half-waves
      for (int32_t i = 0; i < n; ++i) {
        const float magnitude = std::fabs(FromBits(data.ConsumeIntegral<uint32_t>()));
        out[i] = ((at + i) % 2 == 0) ? magnitude : -magnitude;
      }
      break;
    }
  }
}

// The whole state of one channel, as the engine and the literal loop left it: the same
// (hgtest::ChannelStateDifference), and its gain state finite (an infinite envelope
// would hold every later gain at 0.0).
void CheckChannelState(const TLimiterChannel& engine, const TLimiterChannel& literal) {
  const std::string difference = hgtest::ChannelStateDifference(engine, literal);
  if (!difference.empty()) {
    Die("channel state differs from the sample-by-sample loop", difference.c_str());
  }
  Require(
      std::isfinite(engine.envelope) && engine.envelope >= 1.0f && std::isfinite(engine.attackLog),
      "gain state not finite");
}

// No NaN among the outputs of a channel that has had no NaN input yet.
void CheckNoNaN(const float* out, int32_t n, bool nanWentIn) {
  for (int32_t i = 0; !nanWentIn && i < n; ++i) {
    Require(!std::isnan(out[i]), "NaN output from a channel without NaN input");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const int32_t rate = data.ConsumeIntegralInRange<int32_t>(8, 4800);
  const int32_t channels = data.ConsumeIntegralInRange<int32_t>(1, kMaxChannels);
  const uint32_t cutSeed = data.ConsumeIntegral<uint32_t>();
  const int32_t cells = TLimiter::GetSizeDelayLine(rate);

  TLimiter engine;
  TLimiter other;
  TLimiter literal;
  TSettings settings = ConsumeSettings(data);
  Apply(engine, settings);
  Apply(other, settings);
  Apply(literal, settings);
  Require(engine.OnStart(rate, channels), "OnStart failed");
  Require(other.OnStart(rate, channels), "OnStart of the second engine failed");
  Require(literal.OnStart(rate, channels), "OnStart of the literal engine failed");

  std::vector<hgtest::THalfWaveChecker> checkers;
  for (int32_t c = 0; c < channels; ++c) {
    checkers.emplace_back(cells);
  }
  std::vector<std::vector<float>> in(kMaxChannels), out(kMaxChannels), same(kMaxChannels),
      plain(kMaxChannels);
  int64_t processed = 0;
  uint32_t cut = cutSeed | 1u;
  bool nanWentIn[kMaxChannels] = {false, false, false};

  while (data.remaining_bytes() > 1) {
    if (data.ConsumeIntegralInRange<int>(0, 7) == 0) {
      settings = ConsumeSettings(data);
      Apply(engine, settings);
      Apply(other, settings);
      Apply(literal, settings);
      continue;
    }
    const int32_t n = data.ConsumeIntegralInRange<int32_t>(0, kMaxBlock);
    const float* inputs[kMaxChannels];
    float* outputs[kMaxChannels];
    float* plainOutputs[kMaxChannels];
    for (int32_t c = 0; c < channels; ++c) {
      in[c].assign(static_cast<size_t>(n), 0.0f);
      out[c].assign(static_cast<size_t>(n), -7.0f);
      ConsumeSamples(data, in[c].data(), n, processed, cells);
      same[c] = in[c];
      plain[c].assign(static_cast<size_t>(n), -7.0f);
      inputs[c] = in[c].data();
      outputs[c] = out[c].data();
      plainOutputs[c] = plain[c].data();
    }
    Require(engine.Process(inputs, outputs, n) == (n > 0 ? n : 0), "Process result");
    literal.ProcessSampleBySample(inputs, plainOutputs, n);

    // The second engine: the same samples in other cuts, in place.
    for (int32_t done = 0; done < n;) {
      cut = cut * 1103515245u + 12345u;
      int32_t piece = static_cast<int32_t>((cut >> 16) % 67u);
      if ((cut >> 8) % 5u == 0u) {
        piece = 0;
      }
      if (piece > n - done) {
        piece = n - done;
      }
      float* spans[kMaxChannels];
      for (int32_t c = 0; c < channels; ++c) {
        spans[c] = same[c].data() + done;
      }
      Require(other.Process(spans, spans, piece) == piece, "Process result of a piece");
      done += piece;
    }

    for (int32_t c = 0; c < channels; ++c) {
      if (hgtest::FirstBitDifference(out[c].data(), plain[c].data(), n) >= 0) {
        Die("Process differs from the sample-by-sample loop", "");
      }
      if (hgtest::FirstBitDifference(out[c].data(), same[c].data(), n) >= 0) {
        Die("block cuts change the output", "");
      }
      for (int32_t i = 0; i < n; ++i) {
        nanWentIn[c] = nanWentIn[c] || std::isnan(in[c][static_cast<size_t>(i)]);
      }
      CheckNoNaN(out[c].data(), n, nanWentIn[c]);
      CheckChannelState(*engine.channels[c], *literal.channels[c]);
      hgtest::THalfWaveChecker& checker = checkers[static_cast<size_t>(c)];
      for (int32_t i = 0; i < n; ++i) {
        checker.Input(in[c][static_cast<size_t>(i)], settings.outCeiling, settings.inputGain);
        if (!checker.Output(out[c][static_cast<size_t>(i)])) {
          Die("invariant", checker.Failure().c_str());
        }
      }
    }
    processed += n;
  }

  const bool drain = data.ConsumeBool();
  const int32_t offset = 3;
  const int32_t room = offset + cells - 1 + 3;
  std::vector<std::vector<float>> tail(kMaxChannels), otherTail(kMaxChannels);
  float* destinations[kMaxChannels];
  float* otherDestinations[kMaxChannels];
  for (int32_t c = 0; c < channels; ++c) {
    tail[c].assign(static_cast<size_t>(room), 5.0f);
    otherTail[c].assign(static_cast<size_t>(room), 5.0f);
    destinations[c] = tail[c].data();
    otherDestinations[c] = otherTail[c].data();
  }
  const int32_t held = engine.GetNumSamplesInDelayLine();
  Require(held >= 0 && held <= (cells > 0 ? cells - 1 : 0), "held count out of range");
  int32_t count = -1;
  int32_t otherCount = -1;
  Require(engine.OnStop(drain, destinations, offset, &count), "OnStop result");
  Require(other.OnStop(drain, otherDestinations, offset, &otherCount), "OnStop result");
  Require(engine.channels == nullptr, "channels left after OnStop");
  Require(count == (drain ? held : 0) && otherCount == count, "drain count");
  for (int32_t c = 0; c < channels; ++c) {
    const std::vector<float>& t = tail[static_cast<size_t>(c)];
    for (int32_t i = 0; i < room; ++i) {
      if ((i < offset || i >= offset + count) && t[static_cast<size_t>(i)] != 5.0f) {
        Die("drain wrote outside its range", "");
      }
    }
    if (hgtest::FirstBitDifference(t.data(), otherTail[static_cast<size_t>(c)].data(), room) >= 0) {
      Die("block cuts change the drain", "");
    }
    CheckNoNaN(t.data() + offset, count, nanWentIn[c]);
    if (drain && processed > 0) {
      hgtest::THalfWaveChecker& checker = checkers[static_cast<size_t>(c)];
      for (int32_t i = 0; i < cells - 1; ++i) {
        checker.Input(0.0f, settings.outCeiling, settings.inputGain);
        if (i < cells - 1 - count) {
          checker.SkipOutput();
        } else if (!checker.Output(t[static_cast<size_t>(offset + i - (cells - 1 - count))])) {
          Die("invariant in the drain", checker.Failure().c_str());
        }
      }
    }
  }
  return 0;
}
