// SPDX-License-Identifier: MIT
// Harrowgleam's stereo LV2 plug-in beside other look-ahead limiters, all hosted the same
// way through lilv (the library real hosts use), in one run: ns per stereo frame at
// 48000 Hz over eight materials in blocks of 512 and 64 frames, and the ratio
// Harrowgleam / the fastest other limiter. The plug-ins alternate: each round runs every
// plug-in once on a material and block size before the next round, and the fastest round
// counts (the machine may be shared).
//
// The plug-ins and their settings (every other control at its default; the ceiling at
// -1 dBFS, the material's peaks 6 dB and more over it):
//   harrowgleam : this build's stereo plug-in (LV2_PATH's first folder is the build
//                 tree's lib/lv2): Input Gain 0 dB, Out Ceiling -1 dBFS, Softness 0,
//                 High-pass and True Peak off
//   x42-dpl     : x42 dpl stereo (x42-plugins): threshold -1 dBFS, gain 0 dB, release
//                 10 ms (its default), true peak off
//   lsp-limiter : LSP Limiter Stereo (lsp-plugins-lv2): threshold -1 dBFS (0.891) and
//                 its gain boost off (which would raise the threshold to 0 dBFS),
//                 automatic level regulation off, its default mode, 5 ms look-ahead,
//                 attack and release 5 ms, no oversampling, no dither
//   zamaximx2   : ZaMaximX2 (zam-plugins): ceiling -1 dBFS, threshold 0 dB, release
//                 25 ms (its default)
// Every port is connected: control inputs to their values, control outputs (meters,
// latency) to floats, atom inputs to an empty sequence and atom outputs to a buffer
// whose capacity is set again before each run, as a host does. The features given are
// urid:map, options (block lengths, sample rate) and buf-size:boundedBlockLength.
//
// The materials, stereo, about four seconds each (the two channels differ):
//   bass   : 41 to 82 Hz tones with their harmonics under a note envelope, +8 dBFS peaks
//   speech : espeak-ng's voice (espeak-ng, where installed) reading a standard passage,
//            resampled to 48000 Hz and kept as a 16-bit recording is (triangular
//            dither), +6 dBFS peaks; without espeak-ng a proxy: a glottal pulse train at
//            90 to 220 Hz through three moving formants, syllables with pauses and
//            hissing consonants (the table names the one used)
//   sweep  : a logarithmic sine sweep 20 Hz to 20 kHz at +6 dBFS
//   band   : white noise band-passed to about 300 Hz - 3 kHz, +6 dBFS peaks
//   pink   : pink noise (-3 dB per octave), +6 dBFS peaks
//   drums  : kick, snare and hi-hat at 120 bpm with a bass line, +8 dBFS peaks
//   cymbal : high-passed noise bursts, eight a second, decaying over a kick and a bass
//            line (hg_bench's cymbal), +6 dBFS peaks
//   white  : white noise, +6 dBFS peaks
// After the runs one table prints ns per stereo frame of each plug-in, the ratio
// Harrowgleam / the fastest peer and Harrowgleam / x42 dpl, and each plug-in's output
// peak after its latency (the proof that each one limits). LV2_PATH in the environment
// overrides the folders searched; --require_peers makes a missing plug-in, or one whose
// output peak is off the ceiling, a failure (exit status 1).
// HG_BASELINE_LV2=<another build>/lib/lv2/harrowgleam.lv2 adds that build's plug-in as
// "baseline", alternating with the others, and a column harrowgleam / baseline (a control
// run of one build both ways shows the noise).
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestRng.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kLength = 48 * 4096;  // about four seconds, a multiple of every block size
constexpr int32_t kMaxBlock = 512;
const int32_t kBlocks[] = {512, 64};
constexpr int32_t kRounds = 8;
constexpr double kTwoPi = 6.283185307179586;

using hgtest::TRng;

// ---------------------------------------------------------------------------------------
// Materials

enum Material { kBass, kSpeech, kSweep, kBand, kPink, kDrums, kCymbal, kWhite, kNumMaterials };
const char* const kMaterialNames[kNumMaterials] = {"bass", "speech", "sweep",  "band",
                                                   "pink", "drums",  "cymbal", "white"};

// Scales a channel so that its largest magnitude is peakDb dBFS.
void Normalise(std::vector<double>& v, double peakDb) {
  double peak = 0.0;
  for (const double x : v) peak = std::fmax(peak, std::fabs(x));
  const double gain = peak > 0.0 ? std::pow(10.0, peakDb / 20.0) / peak : 0.0;
  for (double& x : v) x *= gain;
}

// A two-pole resonator (band-pass of unit peak gain) at f Hz of bandwidth bw Hz.
class TResonator {
 public:
  void Tune(double f, double bw) {
    const double r = std::exp(-kTwoPi * bw / (2.0 * kRate));
    a1_ = 2.0 * r * std::cos(kTwoPi * f / kRate);
    a2_ = -r * r;
    g_ = 1.0 - r;
  }
  double Next(double x) {
    const double y = g_ * x + a1_ * y1_ + a2_ * y2_;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double a1_ = 0.0, a2_ = 0.0, g_ = 0.0, y1_ = 0.0, y2_ = 0.0;
};

std::vector<double> MakeChannel(Material m, int32_t channel) {
  std::vector<double> v(static_cast<size_t>(kLength));
  TRng rng(29u + static_cast<uint64_t>(m) * 131u + static_cast<uint64_t>(channel));
  const double ch = channel;
  double peakDb = 6.0;
  switch (m) {
    case kBass: {
      // A note every 0.25 s from a walking line, the fundamental and three harmonics.
      const double notes[8] = {41.2, 55.0, 61.7, 49.0, 82.4, 73.4, 55.0, 65.4};
      double phase = 0.0;
      for (int32_t i = 0; i < kLength; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const int32_t n = static_cast<int32_t>(t / 0.25) % 8;
        const double inNote = std::fmod(t, 0.25);
        phase += kTwoPi * notes[n] * (1.0 + 0.003 * ch) / kRate;
        const double env = (1.0 - std::exp(-inNote / 0.004)) * std::exp(-inNote / 0.3);
        v[static_cast<size_t>(i)] =
            env * (std::sin(phase) + 0.5 * std::sin(2.0 * phase + ch) +
                   0.25 * std::sin(3.0 * phase) + 0.12 * std::sin(4.0 * phase + 0.5));
      }
      peakDb = 8.0;
      break;
    }
    case kSpeech: {
      // Syllables of 0.12 to 0.3 s with pauses; the pitch glides; vowels through three
      // formants; a hissing consonant starts some syllables.
      TResonator f1, f2, f3, hiss;
      const double vowels[5][3] = {{730, 1090, 2440},
                                   {270, 2290, 3010},
                                   {300, 870, 2240},
                                   {530, 1840, 2480},
                                   {570, 840, 2410}};
      double phase = 0.0;
      int32_t i = 0;
      while (i < kLength) {
        const int32_t syllable = static_cast<int32_t>((0.12 + 0.18 * rng.Unit()) * kRate);
        const int32_t pause = rng.Chance(0.3) ? static_cast<int32_t>(0.15 * kRate * rng.Unit()) : 0;
        const double* vowel = vowels[rng.Below(5)];
        const double pitch = 90.0 + 130.0 * rng.Unit() + 10.0 * ch;
        const double glide = (rng.Unit() - 0.5) * 0.6;
        const int32_t consonant = rng.Chance(0.4) ? static_cast<int32_t>(0.05 * kRate) : 0;
        const double loud = 0.4 + 0.6 * rng.Unit();
        f1.Tune(vowel[0], 80.0);
        f2.Tune(vowel[1], 100.0);
        f3.Tune(vowel[2], 140.0);
        hiss.Tune(5000.0 + 2000.0 * rng.Unit(), 2500.0);
        for (int32_t k = 0; k < syllable + pause && i < kLength; ++k, ++i) {
          double x = 0.0;
          if (k < consonant) {
            x = 0.3 * loud * hiss.Next(rng.Signed()) * 6.0;
          } else if (k < syllable) {
            const double s = static_cast<double>(k - consonant) / (syllable - consonant);
            const double f = pitch * (1.0 + glide * s);
            phase += f / kRate;
            // A pulse at each period's start: the glottis closing.
            double pulse = 0.0;
            if (phase >= 1.0) {
              phase -= 1.0;
              pulse = 1.0;
            }
            const double env = std::sin(3.14159265 * s) * loud;
            const double src = pulse + 0.02 * rng.Signed();
            x = env * (f1.Next(src) * 1.0 + f2.Next(src) * 0.6 + f3.Next(src) * 0.3) * 8.0;
          } else {
            x = 0.001 * rng.Signed();
          }
          v[static_cast<size_t>(i)] = x;
        }
      }
      break;
    }
    case kSweep: {
      // 20 Hz to 20 kHz over the material's length, the right channel a little later.
      const double seconds = static_cast<double>(kLength) / kRate;
      const double k = std::log(1000.0);
      for (int32_t i = 0; i < kLength; ++i) {
        const double t = static_cast<double>(i) / kRate + 0.01 * ch;
        v[static_cast<size_t>(i)] =
            std::sin(kTwoPi * 20.0 * seconds / k * (std::exp(k * t / seconds) - 1.0));
      }
      break;
    }
    case kBand: {
      // Two resonators in series on white noise: a band of about 300 Hz - 3 kHz.
      TResonator lo, hi;
      lo.Tune(600.0, 800.0);
      hi.Tune(1500.0, 2500.0);
      for (double& x : v) x = hi.Next(lo.Next(rng.Signed()));
      break;
    }
    case kPink: {
      // Paul Kellet's economy filter: -3 dB per octave within 0.5 dB over the audio band.
      double b0 = 0.0, b1 = 0.0, b2 = 0.0;
      for (double& x : v) {
        const double w = rng.Signed();
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        x = b0 + b1 + b2 + w * 0.1848;
      }
      break;
    }
    case kDrums: {
      // Sixteenths at 120 bpm: kick on 1 and 3 (and an off-beat), snare on 2 and 4,
      // hi-hat on every sixteenth; a bass line under it.
      const double sixteenth = 0.125;
      TResonator snareBody, hat;
      snareBody.Tune(190.0, 60.0);
      hat.Tune(9000.0, 4000.0);
      double previous = 0.0;
      for (int32_t i = 0; i < kLength; ++i) {
        const double t = static_cast<double>(i) / kRate + 0.002 * ch;
        const int32_t step = static_cast<int32_t>(t / sixteenth) % 16;
        const double s = std::fmod(t, sixteenth);
        double x = 0.0;
        if (step == 0 || step == 8 || step == 10) {
          x += 1.0 * std::exp(-s / 0.12) *
               std::sin(kTwoPi * (45.0 * s + 100.0 * 0.03 * (1.0 - std::exp(-s / 0.03))));
        }
        const double noise = rng.Signed();
        if (step == 4 || step == 12) {
          x +=
              0.7 * std::exp(-s / 0.06) * noise + 2.0 * snareBody.Next(std::exp(-s / 0.02) * noise);
        }
        const double high = noise - previous;
        previous = noise;
        x += (step % 2 == 0 ? 0.25 : 0.15) * std::exp(-s / 0.02) * hat.Next(high) * 3.0;
        x += 0.25 * std::sin(kTwoPi * 55.0 * t + ch);
        v[static_cast<size_t>(i)] = x;
      }
      peakDb = 8.0;
      break;
    }
    case kCymbal: {
      // Bursts every 1/8 s of differenced white noise (a high pass), decaying with a time
      // constant of 15 ms, over a kick every 1/2 s and a 55 Hz bass line (hg_bench's
      // cymbal).
      double previous = 0.0;
      for (int32_t i = 0; i < kLength; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double burst = std::fmod(t + 0.03 * ch, 0.125);
        const double next = rng.Signed();
        double x = 1.2 * std::exp(-burst / 0.015) * (next - previous);
        previous = next;
        const double beat = std::fmod(t, 0.5);
        x += 0.9 * std::exp(-beat / 0.08) *
             std::sin(kTwoPi * (50.0 + 60.0 * std::exp(-beat / 0.02)) * beat);
        x += 0.3 * std::sin(kTwoPi * 55.0 * t + ch);
        v[static_cast<size_t>(i)] = x;
      }
      break;
    }
    case kWhite:
      for (double& x : v) x = rng.Signed();
      break;
    case kNumMaterials:
      break;
  }
  Normalise(v, peakDb);
  return v;
}

// Whether the speech material is espeak-ng's voice (else the proxy), once it is made.
bool g_speechSpoken = false;

// A standard reading passage (phonetically balanced) for espeak-ng's voice.
constexpr const char* kPassage =
    "When the sunlight strikes raindrops in the air, they act as a prism and form a "
    "rainbow. The rainbow is a division of white light into many beautiful colors. These "
    "take the shape of a long round arch, with its path high above, and its two ends "
    "apparently beyond the horizon. There is, according to legend, a boiling pot of gold "
    "at one end. People look, but no one ever finds it.";

// espeak-ng's voice reading kPassage (its 16-bit WAV on its standard output), resampled
// to kRate by a windowed sinc (32 taps, Blackman window, cut at 0.95 of the voice's
// Nyquist frequency), repeated to the material's length, the right channel 0.3 s
// later, as a 16-bit recording, peaks at +6 dBFS. Empty where espeak-ng is not installed.
std::vector<double> EspeakSpeech(int32_t channel) {
  static std::vector<double> voice;
  static int32_t voiceRate = 0;
  static bool tried = false;
  if (!tried) {
    tried = true;
    const std::string command = std::string("espeak-ng --stdout \"") + kPassage + "\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<unsigned char> bytes;
    if (pipe != nullptr) {
      unsigned char buffer[65536];
      size_t got = 0;
      while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
      }
      pclose(pipe);
    }
    // RIFF, then chunks: "fmt " (mono 16-bit PCM and its rate) and "data" (to the end;
    // a stream's header gives no true size).
    auto word = [&](size_t at) {
      return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
             static_cast<uint32_t>(bytes[at + 2]) << 16 |
             static_cast<uint32_t>(bytes[at + 3]) << 24;
    };
    size_t at = 12;
    bool pcm = false;
    while (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           at + 8 <= bytes.size()) {
      const uint32_t size = word(at + 4);
      if (std::memcmp(&bytes[at], "fmt ", 4) == 0 && at + 24 <= bytes.size()) {
        pcm = bytes[at + 8] == 1 && bytes[at + 10] == 1 && bytes[at + 22] == 16;
        voiceRate = static_cast<int32_t>(word(at + 12));
      } else if (std::memcmp(&bytes[at], "data", 4) == 0 && pcm) {
        for (size_t i = at + 8; i + 1 < bytes.size(); i += 2) {
          const auto v = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
          voice.push_back(v / 32768.0);
        }
        break;
      }
      at += 8 + size + (size & 1u);
    }
  }
  if (voice.size() < 1000 || voiceRate <= 0) return {};
  constexpr int32_t kHalfTaps = 16;
  const double step = static_cast<double>(voiceRate) / kRate;
  const double cut = 0.95 * std::fmin(1.0, 1.0 / step);
  const double length = static_cast<double>(voice.size());
  std::vector<double> v(static_cast<size_t>(kLength));
  for (int32_t i = 0; i < kLength; ++i) {
    const double p = std::fmod((i + 0.3 * kRate * channel) * step, length);
    const auto centre = static_cast<int64_t>(p);
    double sum = 0.0;
    for (int64_t k = centre - kHalfTaps + 1; k <= centre + kHalfTaps; ++k) {
      const double d = p - static_cast<double>(k);
      const double x = kTwoPi / 2.0 * cut * d;
      const double sinc = d == 0.0 ? 1.0 : std::sin(x) / x;
      const double w = 0.42 + 0.5 * std::cos(kTwoPi / 2.0 * d / kHalfTaps) +
                       0.08 * std::cos(kTwoPi * d / kHalfTaps);
      const int64_t n = static_cast<int64_t>(voice.size());
      sum += voice[static_cast<size_t>(((k % n) + n) % n)] * cut * sinc * w;
    }
    v[static_cast<size_t>(i)] = sum;
  }
  // As a 16-bit recording at -1 dBFS, quantised with triangular dither: the least noise
  // floor a recording has (the synthetic voice's pauses are exact zeros, which no
  // recording's are).
  Normalise(v, -1.0);
  TRng rng(4242u + static_cast<uint64_t>(channel));
  for (double& x : v) {
    const double up = rng.Unit();
    const double down = rng.Unit();
    x = std::nearbyint(x * 32768.0 + up - down) / 32768.0;
  }
  Normalise(v, 6.0);
  return v;
}

const std::vector<float>& MaterialData(int32_t m, int32_t channel) {
  static std::vector<float> cache[kNumMaterials][2];
  std::vector<float>& data = cache[m][channel];
  if (data.empty()) {
    std::vector<double> v = m == kSpeech ? EspeakSpeech(channel) : std::vector<double>{};
    if (m == kSpeech) g_speechSpoken = !v.empty();
    if (v.empty()) v = MakeChannel(static_cast<Material>(m), channel);
    data.assign(v.begin(), v.end());
  }
  return data;
}

// ---------------------------------------------------------------------------------------
// The host

// urid:map over a table of the URIs seen; used at instantiation only.
class TUridMap {
 public:
  TUridMap() { feature_ = {LV2_URID__map, &map_}; }
  LV2_URID Map(const char* uri) {
    for (size_t i = 0; i < uris_.size(); ++i) {
      if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    }
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
  }
  const LV2_Feature* Feature() const { return &feature_; }

 private:
  static LV2_URID MapOf(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<TUridMap*>(handle)->Map(uri);
  }
  std::vector<std::string> uris_;
  LV2_URID_Map map_{this, MapOf};
  LV2_Feature feature_{};
};

class THost {
 public:
  static THost& Get() {
    static THost host;
    return host;
  }
  LilvWorld* world = nullptr;
  TUridMap urids;
  LV2_URID atomSequence = 0;
  LV2_URID atomChunk = 0;
  std::vector<const LV2_Feature*> features;

 private:
  THost() {
    // The build tree first, then the system's folders, unless the environment says.
    const std::string path = std::string(HG_LV2_PATH) + ":/usr/lib/lv2:/usr/local/lib/lv2";
    setenv("LV2_PATH", path.c_str(), 0);
    world = lilv_world_new();
    lilv_world_load_all(world);
    atomSequence = urids.Map(LV2_ATOM__Sequence);
    atomChunk = urids.Map(LV2_ATOM__Chunk);
    const LV2_URID atomInt = urids.Map(LV2_ATOM__Int);
    const LV2_URID atomFloat = urids.Map(LV2_ATOM__Float);
    options_[0] = {LV2_OPTIONS_INSTANCE, 0,       urids.Map(LV2_BUF_SIZE__minBlockLength),
                   sizeof(int32_t),      atomInt, &minBlock_};
    options_[1] = {LV2_OPTIONS_INSTANCE, 0,       urids.Map(LV2_BUF_SIZE__maxBlockLength),
                   sizeof(int32_t),      atomInt, &maxBlock_};
    options_[2] = {LV2_OPTIONS_INSTANCE, 0,       urids.Map(LV2_BUF_SIZE__nominalBlockLength),
                   sizeof(int32_t),      atomInt, &maxBlock_};
    options_[3] = {LV2_OPTIONS_INSTANCE, 0,         urids.Map(LV2_PARAMETERS__sampleRate),
                   sizeof(float),        atomFloat, &rate_};
    options_[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    optionsFeature_ = {LV2_OPTIONS__options, options_};
    boundedFeature_ = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    features = {urids.Feature(), &optionsFeature_, &boundedFeature_, nullptr};
  }
  ~THost() { lilv_world_free(world); }

  int32_t minBlock_ = 1;
  int32_t maxBlock_ = kMaxBlock;
  float rate_ = static_cast<float>(kRate);
  LV2_Options_Option options_[5]{};
  LV2_Feature optionsFeature_{};
  LV2_Feature boundedFeature_{};
};

struct TPeerSetting {
  const char* symbol;
  float value;
};

struct TPeer {
  const char* name;
  const char* uri;
  std::vector<TPeerSetting> settings;
  // Another build of Harrowgleam's plug-in, loaded from this bundle folder rather than
  // found by lilv (the same URI cannot be loaded twice); empty for the others.
  std::string baselineBundle;
};

const float kCeilingDb = -1.0f;
const float kCeilingLinear = 0.8912509381337456f;  // -1 dBFS

const std::vector<TPeerSetting> kHarrowgleamSettings = {{"input_gain", 0.0f},
                                                        {"out_ceiling", kCeilingDb},
                                                        {"softness", 0.0f},
                                                        {"high_pass", 0.0f},
                                                        {"true_peak", 0.0f}};
constexpr const char* kHarrowgleamUri = "https://harrowgleam.org/lv2/stereo";

// Harrowgleam first; with HG_BASELINE_LV2 (another build's harrowgleam.lv2 folder) that
// build second, as "baseline", for a same-run comparison of two builds.
const std::vector<TPeer>& Peers() {
  static const std::vector<TPeer> peers = [] {
    std::vector<TPeer> list = {{"harrowgleam", kHarrowgleamUri, kHarrowgleamSettings, {}}};
    const char* baseline = std::getenv("HG_BASELINE_LV2");
    if (baseline != nullptr && *baseline != '\0') {
      list.push_back({"baseline", kHarrowgleamUri, kHarrowgleamSettings, baseline});
    }
    const std::vector<TPeer> others = {
        {"x42-dpl",
         "http://gareus.org/oss/lv2/dpl#stereo",
         {{"enable", 1.0f},
          {"gain", 0.0f},
          {"threshold", kCeilingDb},
          {"release", 0.01f},
          {"truepeak", 0.0f}},
         {}},
        {"lsp-limiter",
         "http://lsp-plug.in/plugins/lv2/limiter_stereo",
         {{"enabled", 1.0f},
          {"g_in", 1.0f},
          {"g_out", 1.0f},
          {"alr", 0.0f},
          {"th", kCeilingLinear},
          {"boost", 0.0f},
          {"lk", 5.0f},
          {"at", 5.0f},
          {"rt", 5.0f},
          {"ovs", 0.0f},
          {"dith", 0.0f}},
         {}},
        {"zamaximx2",
         "urn:zamaudio:ZaMaximX2",
         {{"ceil", kCeilingDb}, {"thresh", 0.0f}, {"rel", 25.0f}},
         {}},
    };
    list.insert(list.end(), others.begin(), others.end());
    return list;
  }();
  return peers;
}

bool IsOurs(const TPeer& peer) { return std::strcmp(peer.uri, kHarrowgleamUri) == 0; }

// One instance of a plug-in, activated, every port connected. Run() runs one block of the
// two channels from in into out.
class TInstance {
 public:
  explicit TInstance(const TPeer& peer) {
    THost& host = THost::Get();
    LilvNode* uri = lilv_new_uri(host.world, peer.uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(host.world), uri);
    lilv_node_free(uri);
    if (plugin == nullptr) {
      why_ = "not installed";
      return;
    }
    LilvNode* audioClass = lilv_new_uri(host.world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri(host.world, LV2_CORE__ControlPort);
    LilvNode* cvClass = lilv_new_uri(host.world, LV2_CORE__CVPort);
    LilvNode* atomClass = lilv_new_uri(host.world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(host.world, LV2_CORE__InputPort);
    LilvNode* optional = lilv_new_uri(host.world, LV2_CORE__connectionOptional);
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    controls_.assign(count, 0.0f);
    std::vector<float> mins(count), maxs(count), defs(count);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    if (peer.baselineBundle.empty()) {
      lilv_ = lilv_plugin_instantiate(plugin, kRate, host.features.data());
      if (lilv_ != nullptr) {
        descriptor_ = lilv_instance_get_descriptor(lilv_);
        handle_ = lilv_instance_get_handle(lilv_);
      }
    } else {
      // The baseline's own shared object, its descriptor found by URI as lilv finds it.
      std::string bundle = peer.baselineBundle;
      if (bundle.back() != '/') bundle += '/';
      library_ = dlopen((bundle + "harrowgleam-lv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
      const auto entry =
          library_ != nullptr
              ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(library_, "lv2_descriptor"))
              : nullptr;
      for (uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i) {
        if (std::strcmp(entry(i)->URI, peer.uri) == 0) descriptor_ = entry(i);
      }
      if (descriptor_ != nullptr) {
        handle_ =
            descriptor_->instantiate(descriptor_, kRate, bundle.c_str(), host.features.data());
      }
    }
    if (handle_ == nullptr) {
      why_ = "did not instantiate";
    }
    int32_t audioIn = 0;
    int32_t audioOut = 0;
    for (uint32_t p = 0; p < count && handle_ != nullptr; ++p) {
      const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
      const bool input = lilv_port_is_a(plugin, port, inputClass);
      const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
      if (lilv_port_is_a(plugin, port, audioClass)) {
        int32_t& n = input ? audioIn : audioOut;
        if (n < 2) {
          audio_.push_back({p, input, n});
        } else {
          // Any further audio port (a side chain) gets a silent buffer of its own.
          spare_.emplace_back(static_cast<size_t>(kMaxBlock), 0.0f);
          descriptor_->connect_port(handle_, p, spare_.back().data());
        }
        ++n;
      } else if (lilv_port_is_a(plugin, port, controlClass)) {
        float value = std::isnan(defs[p]) ? (std::isnan(mins[p]) ? 0.0f : mins[p]) : defs[p];
        for (const TPeerSetting& s : peer.settings) {
          if (symbol == s.symbol && input) {
            value = s.value;
            ++matched_;
          }
        }
        controls_[p] = value;
        descriptor_->connect_port(handle_, p, &controls_[p]);
      } else if (lilv_port_is_a(plugin, port, cvClass)) {
        spare_.emplace_back(static_cast<size_t>(kMaxBlock), 0.0f);
        descriptor_->connect_port(handle_, p, spare_.back().data());
      } else if (lilv_port_is_a(plugin, port, atomClass)) {
        atoms_.push_back({p, input, std::make_unique<uint64_t[]>(kAtomBytes / 8)});
        descriptor_->connect_port(handle_, p, atoms_.back().buffer.get());
      } else if (!lilv_port_has_property(plugin, port, optional)) {
        why_ = "a port of an unknown kind";
      }
    }
    if (handle_ != nullptr && (audioIn < 2 || audioOut < 2)) {
      why_ = "not stereo";
    }
    if (handle_ != nullptr && matched_ != static_cast<int32_t>(peer.settings.size())) {
      why_ = "a setting's port is missing";
    }
    lilv_node_free(audioClass);
    lilv_node_free(controlClass);
    lilv_node_free(cvClass);
    lilv_node_free(atomClass);
    lilv_node_free(inputClass);
    lilv_node_free(optional);
    latencyPort_ =
        lilv_plugin_has_latency(plugin) ? lilv_plugin_get_latency_port_index(plugin) : UINT32_MAX;
    if (Ready() && descriptor_->activate != nullptr) {
      descriptor_->activate(handle_);
    }
  }
  ~TInstance() {
    if (handle_ != nullptr) {
      if (Ready() && descriptor_->deactivate != nullptr) descriptor_->deactivate(handle_);
      if (lilv_ != nullptr) {
        lilv_instance_free(lilv_);
      } else {
        descriptor_->cleanup(handle_);
      }
    }
    if (library_ != nullptr) dlclose(library_);
  }
  TInstance(const TInstance&) = delete;
  TInstance& operator=(const TInstance&) = delete;

  bool Ready() const { return handle_ != nullptr && why_ == nullptr; }
  const char* Why() const { return why_ != nullptr ? why_ : "ready"; }

  // The latency the plug-in reports (after a run), 0 for none.
  int32_t Latency() const {
    return latencyPort_ != UINT32_MAX ? static_cast<int32_t>(controls_[latencyPort_]) : 0;
  }

  void Run(const float* const* in, float* const* out, uint32_t frames) {
    for (const TAudioPort& a : audio_) {
      descriptor_->connect_port(handle_, a.index,
                                a.input ? const_cast<float*>(in[a.channel]) : out[a.channel]);
    }
    const LV2_URID sequence = THost::Get().atomSequence;
    const LV2_URID chunk = THost::Get().atomChunk;
    for (TAtomPort& a : atoms_) {
      auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(a.buffer.get());
      if (a.input) {
        seq->atom.type = sequence;
        seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
        seq->body.unit = 0;
        seq->body.pad = 0;
      } else {
        seq->atom.type = chunk;
        seq->atom.size = kAtomBytes - sizeof(LV2_Atom);
      }
    }
    descriptor_->run(handle_, frames);
  }

 private:
  static constexpr uint32_t kAtomBytes = 65536;
  struct TAudioPort {
    uint32_t index;
    bool input;
    int32_t channel;
  };
  struct TAtomPort {
    uint32_t index;
    bool input;
    std::unique_ptr<uint64_t[]> buffer;
  };
  LilvInstance* lilv_ = nullptr;  // null for the baseline
  void* library_ = nullptr;       // the baseline's shared object
  const LV2_Descriptor* descriptor_ = nullptr;
  LV2_Handle handle_ = nullptr;
  const char* why_ = nullptr;
  int32_t matched_ = 0;
  uint32_t latencyPort_ = UINT32_MAX;
  std::vector<float> controls_;
  std::vector<TAudioPort> audio_;
  std::vector<TAtomPort> atoms_;
  std::vector<std::vector<float>> spare_;
};

// One instance per plug-in for the whole program, made at first use.
TInstance& InstanceOf(size_t peer) {
  THost::Get();  // made first, so that it outlives the instances
  static std::vector<std::unique_ptr<TInstance>> instances(Peers().size());
  if (instances[peer] == nullptr) {
    instances[peer] = std::make_unique<TInstance>(Peers()[peer]);
  }
  return *instances[peer];
}

void RunBlocks(benchmark::State& state, size_t peer, int32_t material, int32_t block) {
  TInstance& instance = InstanceOf(peer);
  if (!instance.Ready()) {
    state.SkipWithError(instance.Why());
    return;
  }
  const float* in[2] = {MaterialData(material, 0).data(), MaterialData(material, 1).data()};
  std::vector<float> outBuffers[2];
  float* out[2];
  for (int32_t c = 0; c < 2; ++c) {
    outBuffers[c].assign(static_cast<size_t>(block), 0.0f);
    out[c] = outBuffers[c].data();
  }
  const float* at[2];
  // Half a second before timing: the delay lines full, the gains settled on the material.
  int32_t pos = 0;
  for (; pos < kRate / 2; pos += block) {
    for (int32_t c = 0; c < 2; ++c) at[c] = in[c] + pos;
    instance.Run(at, out, static_cast<uint32_t>(block));
  }
  for (auto _ : state) {
    for (int32_t c = 0; c < 2; ++c) at[c] = in[c] + pos;
    instance.Run(at, out, static_cast<uint32_t>(block));
    benchmark::DoNotOptimize(out[0][block - 1]);
    benchmark::ClobberMemory();
    pos += block;
    if (pos + block > kLength) pos = 0;
  }
  state.counters["ns/frame"] =
      benchmark::Counter(static_cast<double>(block), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The largest output magnitude of a plug-in over the material in blocks of 512, after
// its latency and the first half second; -inf dBFS when the plug-in is missing.
double OutputPeakDb(size_t peer, int32_t material) {
  TInstance& instance = InstanceOf(peer);
  if (!instance.Ready()) return NAN;
  std::vector<float> a(kMaxBlock), b(kMaxBlock);
  float* out[2] = {a.data(), b.data()};
  const float* at[2];
  float peak = 0.0f;
  for (int32_t pos = 0; pos + kMaxBlock <= kLength; pos += kMaxBlock) {
    for (int32_t c = 0; c < 2; ++c) at[c] = MaterialData(material, c).data() + pos;
    instance.Run(at, out, kMaxBlock);
    if (pos >= kRate / 2 + instance.Latency()) {
      for (int32_t i = 0; i < kMaxBlock; ++i) {
        peak = std::fmax(peak, std::fmax(std::fabs(a[static_cast<size_t>(i)]),
                                         std::fabs(b[static_cast<size_t>(i)])));
      }
    }
  }
  return 20.0 * std::log10(static_cast<double>(peak));
}

struct TKey {
  size_t peer;
  int32_t material;
  int32_t block;
  bool operator<(const TKey& o) const {
    if (material != o.material) return material < o.material;
    if (block != o.block) return block > o.block;
    return peer < o.peer;
  }
};

// Keeps the fastest round of each plug-in, material and block size, in ns per frame.
class TTableReporter : public benchmark::ConsoleReporter {
 public:
  std::map<TKey, double> best;
  std::map<std::string, TKey> names;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      std::string name = run.benchmark_name();
      name = name.substr(0, name.find("/min_time"));
      const auto found = names.find(name);
      if (found == names.end() || run.error_occurred || run.iterations == 0) continue;
      const double value = run.GetAdjustedRealTime() / found->second.block;
      const auto it = best.find(found->second);
      if (it == best.end() || value < it->second) best[found->second] = value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // --require_peers: fail unless every plug-in is found and runs, and each one measured
  // limits its output to the ceiling (within 0.1 dB) without losing it (3 dB): the check
  // of a short run in CI that the hosting, the ports and the settings are right.
  bool requirePeers = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--require_peers") == 0) {
      requirePeers = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const std::vector<TPeer>& peers = Peers();
  bool complete = true;
  for (size_t p = 0; p < peers.size(); ++p) {
    std::printf("%-12s %s: %s\n", peers[p].name, peers[p].uri, InstanceOf(p).Why());
    complete = complete && InstanceOf(p).Ready();
  }
  if (requirePeers && !complete) {
    std::printf("a plug-in of the comparison is missing or does not run\n");
    return 1;
  }
  if (!InstanceOf(0).Ready()) {
    std::printf("Harrowgleam's plug-in is not found under %s\n", HG_LV2_PATH);
    return 1;
  }

  // Rounds outermost within a material and block size, the plug-ins innermost: each
  // round runs every plug-in once, so that a slow spell of the machine hits all alike.
  TTableReporter reporter;
  for (int32_t m = 0; m < kNumMaterials; ++m) {
    for (const int32_t block : kBlocks) {
      for (int32_t round = 0; round < kRounds; ++round) {
        for (size_t p = 0; p < peers.size(); ++p) {
          const std::string name = std::string(peers[p].name) + "/" + kMaterialNames[m] + "/" +
                                   std::to_string(block) + "/round:" + std::to_string(round);
          reporter.names[name] = TKey{p, m, block};
          benchmark::RegisterBenchmark(name.c_str(),
                                       [=](benchmark::State& s) { RunBlocks(s, p, m, block); })
              ->Unit(benchmark::kNanosecond)
              ->MinTime(0.03);
        }
      }
    }
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf(
      "\nns per stereo frame at %d Hz, the fastest of %d rounds; ratio = harrowgleam / "
      "the fastest other\n",
      kRate, kRounds);
  for (const auto& [key, ns] : reporter.best) {
    if (key.material == kSpeech) {
      std::printf("speech: %s\n",
                  g_speechSpoken ? "espeak-ng's voice" : "the proxy (espeak-ng is not installed)");
      break;
    }
  }
  std::printf("%-7s %5s", "", "block");
  for (const TPeer& peer : peers) std::printf(" %12s", peer.name);
  const bool withBaseline = peers.size() > 1 && IsOurs(peers[1]);
  std::printf(" %12s %7s %7s%s\n", "fastest peer", "ratio", "/x42", withBaseline ? "   /base" : "");
  for (int32_t m = 0; m < kNumMaterials; ++m) {
    for (const int32_t block : kBlocks) {
      const auto hg = reporter.best.find(TKey{0, m, block});
      if (hg == reporter.best.end()) continue;
      std::printf("%-7s %5d", kMaterialNames[m], block);
      double fastest = INFINITY;
      size_t fastestPeer = 0;
      for (size_t p = 0; p < peers.size(); ++p) {
        const auto it = reporter.best.find(TKey{p, m, block});
        if (it == reporter.best.end()) {
          std::printf(" %12s", "-");
          continue;
        }
        std::printf(" %12.2f", it->second);
        if (!IsOurs(peers[p]) && it->second < fastest) {
          fastest = it->second;
          fastestPeer = p;
        }
      }
      size_t x42Index = 0;
      for (size_t p = 0; p < peers.size(); ++p) {
        if (std::strcmp(peers[p].name, "x42-dpl") == 0) x42Index = p;
      }
      const auto x42 = reporter.best.find(TKey{x42Index, m, block});
      std::printf(" %12s %7.2f %7.2f", fastestPeer != 0 ? peers[fastestPeer].name : "-",
                  fastestPeer != 0 ? hg->second / fastest : NAN,
                  x42 != reporter.best.end() ? hg->second / x42->second : NAN);
      if (withBaseline) {
        const auto base = reporter.best.find(TKey{1, m, block});
        std::printf(" %7.3f", base != reporter.best.end() ? hg->second / base->second : NAN);
      }
      std::printf("\n");
    }
  }

  std::printf("\noutput peak in dBFS after each plug-in's latency (ceiling %.1f dBFS)\n",
              static_cast<double>(kCeilingDb));
  std::printf("%-7s", "");
  for (const TPeer& peer : peers) std::printf(" %12s", peer.name);
  std::printf("\n");
  bool limits = true;
  for (int32_t m = 0; m < kNumMaterials; ++m) {
    // Only the plug-ins and materials the run measured.
    bool ran = false;
    for (size_t p = 0; p < peers.size(); ++p) {
      for (const int32_t block : kBlocks) ran = ran || reporter.best.count(TKey{p, m, block}) != 0;
    }
    if (!ran) continue;
    std::printf("%-7s", kMaterialNames[m]);
    for (size_t p = 0; p < peers.size(); ++p) {
      bool measured = false;
      for (const int32_t block : kBlocks) {
        measured = measured || reporter.best.count(TKey{p, m, block}) != 0;
      }
      if (measured) {
        const double peak = OutputPeakDb(p, m);
        std::printf(" %12.2f", peak);
        limits = limits && peak <= kCeilingDb + 0.1 && peak >= kCeilingDb - 3.0;
      } else {
        std::printf(" %12s", "-");
      }
    }
    std::printf("\n");
  }
  if (requirePeers && !limits) {
    std::printf("a plug-in's output peak is not at the ceiling: its settings did not apply\n");
    return 1;
  }
  return 0;
}
