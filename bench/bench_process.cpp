// SPDX-License-Identifier: MIT
// Cost of the limiter per channel-sample at 48000 Hz, against the floor of a plain copy
// of the same buffers (memcpy, and the same copy in SSE2 moves, the instruction set the
// library is held to): the literal sample loop (the reference), the production Process,
// and the whole library through the C interface and through the plug-in's
// processReplacing; beside them the engine's true-peak mode at the same settings (column
// tp). Blocks of 64, 512 and 4096 frames, mono and stereo, four materials:
//   music  : four tones and a little noise under a swell of -18 to +14 dB, peaks near
//            +12 dBFS; half-waves of 188 (left) and 72 (right) samples on average
//            (attacks and release steps)
//   cymbal : high-passed noise bursts, eight a second, decaying over a kick and a bass
//            line, peaks near +6 dBFS; about 6 000 crossings a second per channel
//   noise  : white noise to +6 dBFS, a crossing every other sample (limiting)
//   quiet  : the tones at -6 dBFS with settings 1.0 / 1.0 (every gain pass skipped)
// Production also runs over a crossing-free copy of each material (the magnitudes, none
// below 1e-6): the cost of moving the samples alone. The table gives the half-waves the
// engine finishes per second and channel, and the cost of one finished half-wave:
// production less the crossing-free pass, per half-wave.
// Each benchmark iteration is one block (twelve short repetitions, the fastest counts:
// the machine may be shared); the input walks through four seconds of the material, the
// output goes to one block buffer per channel, as a host's does. After the runs a table
// prints ns per channel-sample, the ratios production / SSE2 copy and reference /
// production (and the front ends against production), and the half-wave figures. HG_LIBRARY in the
// environment overrides the library's path.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PluginHarness.h"
#include "TLimiter.h"
#include "TestRng.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kLength = 48 * 4096;  // about four seconds, a multiple of every block size
constexpr int32_t kMaxChannels = 2;
const int32_t kBlocks[] = {64, 512, 4096};

using hgtest::TRng;

enum Material { kMusic, kCymbal, kNoise, kQuiet, kNumMaterials };
const char* const kMaterialNames[kNumMaterials] = {"music", "cymbal", "noise", "quiet"};

std::vector<float> MakeMaterial(Material m, int32_t channel) {
  std::vector<float> out(static_cast<size_t>(kLength));
  TRng rng(17u + static_cast<uint64_t>(m) * 101u + static_cast<uint64_t>(channel));
  const double twoPi = 6.283185307179586;
  const double tones[4][2] = {{110.0, 0.5}, {330.0, 0.25}, {587.0, 0.15}, {1244.0, 0.1}};
  double white = 0.0;
  for (int32_t i = 0; i < kLength; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.0;
    if (m == kCymbal) {
      // Bursts every 1/8 s (offset per channel), the first difference of white noise
      // (a high pass), decaying with a time constant of 15 ms; a kick every 1/2 s and
      // a bass line at 55 Hz.
      const double burst = std::fmod(t + 0.03 * channel, 0.125);
      const double next = rng.Signed();
      v = 1.2 * std::exp(-burst / 0.015) * (next - white);
      white = next;
      const double beat = std::fmod(t, 0.5);
      v += 0.9 * std::exp(-beat / 0.08) *
           std::sin(twoPi * (50.0 + 60.0 * std::exp(-beat / 0.02)) * beat);
      v += 0.3 * std::sin(twoPi * 55.0 * t + channel);
    } else if (m == kNoise) {
      v = 2.0 * rng.Signed();
    } else {
      for (const auto& tone : tones) {
        v += tone[1] * std::sin(twoPi * tone[0] * t * (1.0 + 0.01 * channel) + channel);
      }
      v += 0.01 * rng.Signed();
      if (m == kMusic) {
        // Swell between -18 and +14 dB, the peaks reaching +12 dBFS, 0.7 times a second.
        const double db = -2.0 + 16.0 * std::sin(twoPi * 0.7 * t + channel);
        v *= std::pow(10.0, db / 20.0);
      } else {
        v *= 0.5;
      }
    }
    out[static_cast<size_t>(i)] = static_cast<float>(v);
  }
  return out;
}

const std::vector<float>& MaterialData(Material m, int32_t channel) {
  static std::vector<float> cache[kNumMaterials][kMaxChannels];
  std::vector<float>& data = cache[m][channel];
  if (data.empty()) {
    data = MakeMaterial(m, channel);
  }
  return data;
}

// The material without a zero crossing: the same magnitudes, none below 1e-6 (so that no
// product of two neighbours rounds to zero).
const std::vector<float>& CrossingFreeData(Material m, int32_t channel) {
  static std::vector<float> cache[kNumMaterials][kMaxChannels];
  std::vector<float>& data = cache[m][channel];
  if (data.empty()) {
    data = MaterialData(m, channel);
    for (float& x : data) x = std::fmax(std::fabs(x), 1e-6f);
  }
  return data;
}

// Half-waves the engine finishes per second of the material (one channel), counted by
// running the plain sample loop one sample at a time and watching the half-wave's start.
double HalfWavesPerSecond(Material m, int32_t channel) {
  TLimiter limiter;
  limiter.OnStart(kRate, 1);
  const std::vector<float>& data = MaterialData(m, channel);
  const float* in[1];
  float out = 0.0f;
  float* o[1] = {&out};
  int64_t finished = 0;
  for (int32_t i = 0; i < kLength; ++i) {
    const float* const before = limiter.channels[0]->halfWaveStart;
    in[0] = data.data() + i;
    limiter.ProcessSampleBySample(in, o, 1);
    if (before != nullptr && limiter.channels[0]->halfWaveStart != before) ++finished;
  }
  return static_cast<double>(finished) * kRate / kLength;
}

enum Kind {
  kCopy,
  kCopySse2,
  kReference,
  kProduction,
  kCrossingFree,
  kCapi,
  kPlugin,
  kTruePeak,
  kNumKinds
};
const char* const kKindNames[kNumKinds] = {
    "copy",          "copy SSE2",   "reference",        "production",
    "crossing-free", "C interface", "processReplacing", "true peak"};

// One limiter of the chosen kind, started for kRate and the channel count, settings
// 1.0 / 1.0 and the default softness. Process() runs one block.
class TSubject {
 public:
  TSubject(Kind kind, int32_t channels) : kind_(kind), channels_(channels) {
    if (kind == kReference || kind == kProduction || kind == kCrossingFree || kind == kTruePeak) {
      limiter_.truePeak = kind == kTruePeak;
      limiter_.OnStart(kRate, channels);
    } else if (kind == kCapi) {
      const hgtest::TLibrary& lib = hgtest::TLibrary::Get();
      if (lib.Complete()) {
        instance_ = lib.Create();
        lib.SetParameters(instance_, 1.0f, 1.0f, 0);
        lib.OnStart(instance_, kRate, channels);
      }
    } else if (kind == kPlugin && hgtest::TLibrary::Get().Complete()) {
      // The host reports the second input unconnected for mono: one engine channel.
      hgtest::g_hostSampleRate = kRate;
      hgtest::g_hostPinAnswer = channels == 2 ? 0 : 1;
      effect_ = std::make_unique<hgtest::TEffect>();
      if (effect_->Valid()) {
        effect_->Dispatch(effOpen);
        effect_->SetParameter(0, 1.0f / 3.0f);  // Input Gain 0 dB: 1.0
        effect_->SetParameter(1, 1.0f);         // Out Ceiling 0 dB: 1.0
        effect_->SetParameter(2, 0.5f);         // Softness step 0
        effect_->Resume();
      } else {
        effect_.reset();
      }
    }
  }
  ~TSubject() {
    if (instance_ != nullptr) {
      hgtest::TLibrary::Get().Release(instance_);
    }
    if (effect_ != nullptr) {
      effect_->Suspend();
    }
  }
  TSubject(const TSubject&) = delete;
  TSubject& operator=(const TSubject&) = delete;

  bool Ready() const {
    return kind_ == kCopy || kind_ == kCopySse2 || kind_ == kReference || kind_ == kProduction ||
           kind_ == kCrossingFree || kind_ == kTruePeak || instance_ != nullptr ||
           effect_ != nullptr;
  }

  void Process(float** in, float** out, int32_t frames) {
    switch (kind_) {
      case kCopy:
        for (int32_t c = 0; c < channels_; ++c) {
          std::memcpy(out[c], in[c], static_cast<size_t>(frames) * sizeof(float));
        }
        break;
      case kCopySse2:
        // The same copy held to the instruction set the library is built for (memcpy
        // takes the widest the processor has).
        for (int32_t c = 0; c < channels_; ++c) {
          int32_t i = 0;
          for (; i + 16 <= frames; i += 16) {
            const __m128 a = _mm_loadu_ps(in[c] + i);
            const __m128 b = _mm_loadu_ps(in[c] + i + 4);
            const __m128 d = _mm_loadu_ps(in[c] + i + 8);
            const __m128 e = _mm_loadu_ps(in[c] + i + 12);
            _mm_storeu_ps(out[c] + i, a);
            _mm_storeu_ps(out[c] + i + 4, b);
            _mm_storeu_ps(out[c] + i + 8, d);
            _mm_storeu_ps(out[c] + i + 12, e);
          }
          for (; i < frames; ++i) out[c][i] = in[c][i];
        }
        break;
      case kReference:
        limiter_.ProcessSampleBySample(in, out, frames);
        break;
      case kProduction:
      case kCrossingFree:
      case kTruePeak:
        limiter_.Process(in, out, frames);
        break;
      case kCapi:
        hgtest::TLibrary::Get().Process(instance_, in, out, frames);
        break;
      case kPlugin:
        effect_->ProcessReplacing(in, out, frames);
        break;
      case kNumKinds:
        break;
    }
  }

 private:
  Kind kind_;
  int32_t channels_;
  TLimiter limiter_;
  HG_Instance* instance_ = nullptr;
  std::unique_ptr<hgtest::TEffect> effect_;
};

void RunBlocks(benchmark::State& state, Kind kind, Material material, int32_t channels,
               int32_t block) {
  TSubject subject(kind, channels);
  if (!subject.Ready()) {
    state.SkipWithError("the library or its entry point could not be loaded");
    return;
  }
  float* in[kMaxChannels];
  float* out[kMaxChannels];
  std::vector<float> outBuffers[kMaxChannels];
  for (int32_t c = 0; c < channels; ++c) {
    // The inputs are only read; processReplacing takes non-const pointers.
    in[c] = const_cast<float*>(kind == kCrossingFree ? CrossingFreeData(material, c).data()
                                                     : MaterialData(material, c).data());
    outBuffers[c].assign(static_cast<size_t>(block), 0.0f);
    out[c] = outBuffers[c].data();
  }
  float* at[kMaxChannels];
  // Half a second before timing: the delay line is full, the release state settled.
  int32_t pos = 0;
  for (; pos < kRate / 2; pos += block) {
    for (int32_t c = 0; c < channels; ++c) at[c] = in[c] + pos;
    subject.Process(at, out, block);
  }
  for (auto _ : state) {
    for (int32_t c = 0; c < channels; ++c) at[c] = in[c] + pos;
    subject.Process(at, out, block);
    benchmark::DoNotOptimize(out[0][block - 1]);
    benchmark::ClobberMemory();
    pos += block;
    if (pos + block > kLength) pos = 0;
  }
  state.SetItemsProcessed(state.iterations() * block * channels);
  state.counters["ns/ch-sample"] = benchmark::Counter(
      static_cast<double>(block * channels),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

struct TKey {
  int32_t material;
  int32_t channels;
  int32_t block;
  bool operator<(const TKey& o) const {
    if (material != o.material) return material < o.material;
    if (channels != o.channels) return channels < o.channels;
    return block < o.block;
  }
};

// Keeps ns per channel-sample of every run for the table.
class TTableReporter : public benchmark::ConsoleReporter {
 public:
  std::map<TKey, double> results[kNumKinds];
  std::map<std::string, std::pair<int32_t, TKey>> names;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find("/min_time"));
      const auto found = names.find(name);
      if (found == names.end() || run.error_occurred || run.iterations == 0 ||
          run.run_type != Run::RT_Iteration) {
        continue;
      }
      const double perIteration = run.GetAdjustedRealTime();  // in ns
      const TKey& key = found->second.second;
      // The fastest of the repetitions: the machine may be shared.
      const double value = perIteration / static_cast<double>(key.block * key.channels);
      auto& slot = results[found->second.first];
      const auto it = slot.find(key);
      slot[key] = (it == slot.end() || value < it->second) ? value : it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Production, the C interface and processReplacing give the very output of the reference
// for a stretch of music in blocks of 512 (stereo); otherwise the table means nothing.
bool SameOutputs() {
  bool same = true;
  for (const Kind kind : {kProduction, kCapi, kPlugin}) {
    TSubject reference(kReference, 2);
    TSubject subject(kind, 2);
    if (!subject.Ready()) continue;
    std::vector<float> a[2];
    std::vector<float> b[2];
    float* in[2];
    float* oa[2];
    float* ob[2];
    for (int32_t c = 0; c < 2; ++c) {
      a[c].assign(512, 0.0f);
      b[c].assign(512, 0.0f);
      oa[c] = a[c].data();
      ob[c] = b[c].data();
    }
    for (int32_t pos = 0; pos + 512 <= kRate; pos += 512) {
      for (int32_t c = 0; c < 2; ++c)
        in[c] = const_cast<float*>(MaterialData(kMusic, c).data()) + pos;
      reference.Process(in, oa, 512);
      subject.Process(in, ob, 512);
      for (int32_t c = 0; c < 2; ++c) {
        if (std::memcmp(oa[c], ob[c], 512 * sizeof(float)) != 0) same = false;
      }
    }
    std::printf("%-17s output %s the reference's\n", kKindNames[kind],
                same ? "identical to" : "DIFFERS FROM");
  }
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!SameOutputs()) return 1;

  TTableReporter reporter;
  for (int32_t m = 0; m < kNumMaterials; ++m) {
    for (const int32_t channels : {1, 2}) {
      for (const int32_t block : kBlocks) {
        for (int32_t k = 0; k < kNumKinds; ++k) {
          const std::string name = std::string(kKindNames[k]) + "/" + kMaterialNames[m] + "/" +
                                   (channels == 1 ? "mono" : "stereo") + "/" +
                                   std::to_string(block);
          reporter.names[name] = {k, TKey{m, channels, block}};
          benchmark::RegisterBenchmark(name.c_str(),
                                       [=](benchmark::State& s) {
                                         RunBlocks(s, static_cast<Kind>(k),
                                                   static_cast<Material>(m), channels, block);
                                       })
              ->Unit(benchmark::kNanosecond)
              ->MinTime(0.05)
              ->Repetitions(12);
        }
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  double halfWaves[kNumMaterials][kMaxChannels];
  for (int32_t m = 0; m < kNumMaterials; ++m) {
    for (int32_t c = 0; c < kMaxChannels; ++c) {
      halfWaves[m][c] = HalfWavesPerSecond(static_cast<Material>(m), c);
    }
  }
  std::printf(
      "\nns per channel-sample at %d Hz (copy SSE2: the copy in 16-byte moves; free: "
      "production over the crossing-free copy)\n",
      kRate);
  std::printf("%-7s %-6s %5s %6s %6s %8s %8s %6s %6s %6s %9s %8s %6s %6s %8s %6s %8s\n", "", "",
              "block", "copy", "SSE2", "ref", "prod", "free", "C", "plugin", "prod/SSE2",
              "ref/prod", "C/prod", "pl/prod", "hw/s/ch", "ns/hw", "tp");
  for (const auto& [key, copy] : reporter.results[kCopy]) {
    auto get = [&](Kind k) {
      const auto it = reporter.results[k].find(key);
      return it == reporter.results[k].end() ? NAN : it->second;
    };
    const double sse2 = get(kCopySse2);
    const double ref = get(kReference);
    const double prod = get(kProduction);
    const double free = get(kCrossingFree);
    const double capi = get(kCapi);
    const double plugin = get(kPlugin);
    const double truePeak = get(kTruePeak);
    // Finished half-waves per second and channel, over the channels the run used.
    double perSecond = 0.0;
    for (int32_t c = 0; c < key.channels; ++c) perSecond += halfWaves[key.material][c];
    perSecond /= key.channels;
    const double perSample = perSecond / kRate;
    std::printf(
        "%-7s %-6s %5d %6.3f %6.3f %8.3f %8.3f %6.3f %6.3f %6.3f %9.2f %8.2f %6.2f %6.2f "
        "%8.0f %6.1f %8.3f\n",
        kMaterialNames[key.material], key.channels == 1 ? "mono" : "stereo", key.block, copy, sse2,
        ref, prod, free, capi, plugin, prod / sse2, ref / prod, capi / prod, plugin / prod,
        perSecond, perSample > 0.0 ? (prod - free) / perSample : NAN, truePeak);
  }
  return 0;
}
