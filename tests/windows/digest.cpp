// SPDX-License-Identifier: MIT
// Runs a fixed, long, music-like stream through the library loaded by path, once through
// the C functions and once through the VST 2 effect (when the library has one), and, given
// the CLAP plug-in file too, through the CLAP plug-in, given the VST 3 bundle too, through
// the VST 3 plug-in, and through the engine's true-peak mode (linked in); prints a 64-bit
// FNV-1a digest of
// every output bit. Built for Linux and for Windows from the same
// source; the two builds must print the same lines. The input (the shared TMusicSource,
// without extras, and the shared generator) is made with additions and multiplications
// only (no mathematics library, no standard distributions), so it is the same bit for bit
// on every platform.
//
//   hg_digest <path of the library> [<path of harrowgleam.clap> [<path of harrowgleam.vst3>]]
//
// Exit status: 0 when the lines were printed, 1 when the library or a C function is missing.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ClapTestHost.h"
#include "TMusicSource.h"
#include "TLimiter.h"
#include "TestRng.h"
#include "Vst3TestHost.h"
#include "hg_dynload.h"

namespace {

using hgtest::TMusicSource;
using hgtest::TRng;

// FNV-1a over 64 bits, fed with little-endian bytes so that the byte order of the host
// does not matter.
class TDigest {
 public:
  void Bytes(const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      value_ = (value_ ^ p[i]) * 0x100000001B3ull;
    }
  }
  void U32(uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    Bytes(b, 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Float(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    U32(bits);
  }
  void Floats(const float* samples, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      Float(samples[i]);
    }
  }
  void Text(const char* text) { Bytes(text, std::strlen(text) + 1); }
  uint64_t Value() const { return value_; }

 private:
  uint64_t value_ = 0xCBF29CE484222325ull;
};

constexpr int32_t kMaxBlock = 4096;

// Block sizes of a host: mostly ordinary powers of two and odd sizes, now and then 0 or 1.
int32_t NextBlockSize(TRng& random) {
  switch (random.Below(8)) {
    case 0:
      return random.Below(3);
    case 1:
      return 64 << random.Below(6);
    default:
      return 1 + random.Below(kMaxBlock);
  }
}

struct TBuffers {
  std::vector<float> storage;
  float* in[2];
  float* out[2];
  explicit TBuffers(int32_t size) : storage(4 * static_cast<size_t>(size), 0.0f) {
    for (int c = 0; c < 2; ++c) {
      in[c] = storage.data() + static_cast<size_t>(c) * size;
      out[c] = storage.data() + static_cast<size_t>(2 + c) * size;
    }
  }
};

struct TPass {
  int32_t rate;
  int32_t channels;
  int32_t seconds;
  bool drain;
};

// The C functions: three passes of different rates and channel counts, with settings
// changed between blocks, in-place and separate output buffers, a restart in the middle
// of every pass and a drain at the end of some.
// over counts the input samples that the input gain lifts above the ceiling.
void RunCApi(const hg_exports& api, TDigest& digest, int64_t& samples, int64_t& over) {
  static const TPass passes[] = {{44100, 2, 40, true}, {48000, 1, 12, false}, {96000, 2, 12, true}};
  static const float gains[] = {0.5f, 1.0f, 1.5f, 2.0f, 4.0f, 8.0f};
  static const float ceilings[] = {1.0f, 0.7f, 0.5f, 0.25f, 0.1f};
  TRng random(0x4861727267ull);
  TBuffers buffers(kMaxBlock);
  std::vector<float> tail(2 * static_cast<size_t>(passes[2].rate / 8 + 16), 0.0f);
  HG_Instance* instance = api.Create();
  if (instance == nullptr) {
    digest.Text("no instance");
    return;
  }
  for (const TPass& pass : passes) {
    TMusicSource source(random.Next(), pass.rate);
    digest.I32(api.GetSizeDelayLine(nullptr, pass.rate));
    digest.I32(api.OnStart(instance, pass.rate, pass.channels));
    const int64_t total = static_cast<int64_t>(pass.rate) * pass.seconds;
    int64_t done = 0;
    int32_t untilChange = 0;
    float gain = 1.0f;
    float ceiling = 1.0f;
    bool restarted = false;
    while (done < total) {
      if (untilChange <= 0) {
        gain = gains[random.Below(6)];
        ceiling = ceilings[random.Below(5)];
        api.SetParameters(instance, gain, ceiling, random.Below(13) - 6);
        untilChange = pass.rate / 2 + random.Below(pass.rate * 5 / 2);
      }
      if (!restarted && done > total / 2) {
        digest.I32(api.OnStop(instance, 0, nullptr, 0, nullptr));
        digest.I32(api.OnStart(instance, pass.rate, pass.channels));
        restarted = true;
      }
      const int32_t n = NextBlockSize(random);
      source.Fill(buffers.in, pass.channels, n);
      for (int32_t c = 0; c < pass.channels; ++c) {
        for (int32_t i = 0; i < n; ++i) {
          const float v = buffers.in[c][i] * gain;
          over += (v > ceiling || -v > ceiling) ? 1 : 0;
        }
      }
      const bool inPlace = random.Below(2) == 0;
      float* const* outputs = inPlace ? buffers.in : buffers.out;
      digest.I32(api.Process(instance, buffers.in, outputs, n));
      for (int32_t c = 0; c < pass.channels; ++c) {
        digest.Floats(outputs[c], n);
      }
      digest.I32(api.GetNumSamplesInDelayLine(instance));
      done += n;
      untilChange -= n;
      samples += static_cast<int64_t>(n) * pass.channels;
    }
    float* destinations[2] = {tail.data(), tail.data() + tail.size() / 2};
    int32_t count = -1;
    digest.I32(api.OnStop(instance, pass.drain ? 1 : 0, destinations, 3, &count));
    digest.I32(count);
    for (int32_t c = 0; c < pass.channels; ++c) {
      digest.Floats(destinations[c], 3 + count);
    }
    samples += static_cast<int64_t>(count) * pass.channels;
  }
  api.Release(instance);
}

// The engine's true-peak mode, linked in (the C functions do not reach it): two passes
// with heavy limiting and settings changed between blocks, drained at the end.
void RunTruePeak(TDigest& digest, int64_t& samples) {
  static const TPass passes[] = {{44100, 2, 20, true}, {96000, 1, 6, true}};
  static const float gains[] = {1.0f, 2.0f, 4.0f, 8.0f};
  static const float ceilings[] = {1.0f, 0.891251f, 0.5f};
  TRng random(0x5472756550ull);
  TBuffers buffers(kMaxBlock);
  std::vector<float> tail(2 * static_cast<size_t>(passes[1].rate / 8 + 16), 0.0f);
  TLimiter limiter;
  limiter.truePeak = true;
  for (const TPass& pass : passes) {
    TMusicSource source(random.Next(), pass.rate);
    digest.I32(limiter.OnStart(pass.rate, pass.channels) ? 1 : 0);
    const int64_t total = static_cast<int64_t>(pass.rate) * pass.seconds;
    int64_t done = 0;
    int32_t untilChange = 0;
    while (done < total) {
      if (untilChange <= 0) {
        limiter.inputGain = gains[random.Below(4)];
        limiter.outCeiling = ceilings[random.Below(3)];
        limiter.softness = SoftnessTable[random.Below(kSoftnessPositions)];
        untilChange = pass.rate / 2 + random.Below(pass.rate * 2);
      }
      const int32_t n = NextBlockSize(random);
      source.Fill(buffers.in, pass.channels, n);
      const bool inPlace = random.Below(2) == 0;
      float* const* outputs = inPlace ? buffers.in : buffers.out;
      digest.I32(limiter.Process(buffers.in, outputs, n));
      for (int32_t c = 0; c < pass.channels; ++c) {
        digest.Floats(outputs[c], n);
      }
      done += n;
      untilChange -= n;
      samples += static_cast<int64_t>(n) * pass.channels;
    }
    float* destinations[2] = {tail.data(), tail.data() + tail.size() / 2};
    int32_t count = -1;
    digest.I32(limiter.OnStop(pass.drain, destinations, 0, &count) ? 1 : 0);
    for (int32_t c = 0; c < pass.channels; ++c) {
      digest.Floats(destinations[c], count);
    }
    samples += static_cast<int64_t>(count) * pass.channels;
  }
}

// The part of the VST 2 binary interface the digest needs; our own definitions, laid out
// as the published record is on 64-bit and 32-bit targets.
struct Effect;
using HostCallback = intptr_t (*)(Effect*, int32_t, int32_t, intptr_t, void*, float);
using Dispatcher = intptr_t (*)(Effect*, int32_t, int32_t, intptr_t, void*, float);
using ProcessFunction = void (*)(Effect*, float**, float**, int32_t);
using SetParameterFunction = void (*)(Effect*, int32_t, float);
using GetParameterFunction = float (*)(Effect*, int32_t);
struct Effect {
  int32_t magic;
  Dispatcher dispatcher;
  ProcessFunction process;
  SetParameterFunction setParameter;
  GetParameterFunction getParameter;
  int32_t numPrograms, numParams, numInputs, numOutputs, flags;
  intptr_t reserved1, reserved2;
  int32_t initialDelay, realQualities, offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueID, version;
  ProcessFunction processReplacing;
  void* processDoubleReplacing;
  char future[56];
};
using EntryFunction = Effect* (*)(HostCallback);

constexpr int32_t kEffectMagic = 0x56737450;
enum : int32_t {
  effOpen = 0,
  effClose = 1,
  effSetProgram = 2,
  effGetProgramName = 5,
  effGetParamDisplay = 7,
  effSetSampleRate = 10,
  effSetBlockSize = 11,
  effMainsChanged = 12,
};
enum : int32_t {
  audioMasterVersion = 1,
  audioMasterPinConnected = 4,
  audioMasterGetSampleRate = 16
};

// What the fake host answers; one effect at a time.
int32_t hostRate = 44100;
int32_t hostSecondInput = 0;  // 0 connected, 1 not connected

intptr_t THost(Effect*, int32_t opcode, int32_t index, intptr_t, void*, float) {
  switch (opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterGetSampleRate:
      return hostRate;
    case audioMasterPinConnected:
      return index == 1 ? hostSecondInput : 0;
    default:
      return 0;
  }
}

// The display texts, normalised values and program name the host sees, into textDigest.
void HashTexts(Effect* effect, TDigest& textDigest) {
  char text[64];
  for (int32_t index = 0; index < 3; ++index) {
    std::memset(text, 0, sizeof text);
    effect->dispatcher(effect, effGetParamDisplay, index, 0, text, 0.0f);
    text[sizeof text - 1] = '\0';
    textDigest.Text(text);
    textDigest.Float(effect->getParameter(effect, index));
  }
  std::memset(text, 0, sizeof text);
  effect->dispatcher(effect, effGetProgramName, 0, 0, text, 0.0f);
  text[sizeof text - 1] = '\0';
  textDigest.Text(text);
}

// The VST 2 effect: a stereo run at 44100, a mono run at 48000 after a suspend, with
// parameter values and program changes between blocks.
void RunVst(EntryFunction entry, TDigest& audio, TDigest& texts, int64_t& samples) {
  static const TPass passes[] = {{44100, 2, 20, false}, {48000, 1, 10, false}};
  TRng random(0x566f7374ull);
  TBuffers buffers(kMaxBlock);
  hostRate = passes[0].rate;
  hostSecondInput = 0;
  Effect* effect = entry(THost);
  if (effect == nullptr || effect->magic != kEffectMagic) {
    audio.Text("no effect");
    return;
  }
  effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
  audio.I32(effect->initialDelay);
  for (const TPass& pass : passes) {
    hostRate = pass.rate;
    hostSecondInput = pass.channels == 2 ? 0 : 1;
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(pass.rate));
    effect->dispatcher(effect, effSetBlockSize, 0, kMaxBlock, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    audio.I32(effect->initialDelay);
    TMusicSource source(random.Next(), pass.rate);
    const int64_t total = static_cast<int64_t>(pass.rate) * pass.seconds;
    int64_t done = 0;
    int32_t untilChange = 0;
    while (done < total) {
      if (untilChange <= 0) {
        if (random.Below(4) == 0) {
          effect->dispatcher(effect, effSetProgram, 0, random.Below(16), nullptr, 0.0f);
        }
        for (int32_t index = 0; index < 3; ++index) {
          // Normalised values on a grid of 1/1000, computed in single precision.
          effect->setParameter(effect, index, static_cast<float>(random.Below(1001)) / 1000.0f);
        }
        HashTexts(effect, texts);
        untilChange = pass.rate / 2 + random.Below(pass.rate * 2);
      }
      const int32_t n = NextBlockSize(random);
      source.Fill(buffers.in, 2, n);
      const bool inPlace = random.Below(2) == 0;
      float** outputs = inPlace ? buffers.in : buffers.out;
      effect->processReplacing(effect, buffers.in, outputs, n);
      for (int32_t c = 0; c < pass.channels; ++c) {
        audio.Floats(outputs[c], n);
      }
      done += n;
      untilChange -= n;
      samples += static_cast<int64_t>(n) * pass.channels;
    }
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
  }
  // The whole normalised range of every parameter, as a host's automation would sweep it.
  for (int32_t step = 0; step <= 1000; ++step) {
    for (int32_t index = 0; index < 3; ++index) {
      effect->setParameter(effect, index, static_cast<float>(step) / 1000.0f);
    }
    HashTexts(effect, texts);
  }
  effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

// The CLAP plug-in: a stereo run at 44100 and a mono run at 48000 in blocks of host-like
// sizes, with parameter events at random frames inside the blocks (values on a grid of
// tenths of a dB, the high-pass switched on and off), flushes between blocks, a reset, and
// the saved state and value texts into `texts`.
void RunClap(const claphost::TModule& module, TDigest& audio, TDigest& texts, int64_t& samples) {
  using namespace claphost;
  static const TPass passes[] = {{44100, 2, 20, false}, {48000, 1, 10, false}};
  TRng random(0x436c6170ull);
  TBuffers buffers(kMaxBlock);
  if (module.entry == nullptr || !module.Init()) {
    audio.Text("no entry");
    return;
  }
  const void* factory = module.PluginFactory();
  for (const TPass& pass : passes) {
    claphost::THost host;
    TInstance plugin(factory, host, pass.channels == 2 ? kStereoId : kMonoId);
    if (!plugin.Valid() || !plugin.Init() || !plugin.HasExtensions() ||
        !plugin.Activate(pass.rate, 1, kMaxBlock) || !plugin.StartProcessing()) {
      audio.Text("no instance");
      continue;
    }
    audio.I32(static_cast<int32_t>(plugin.Latency()));
    TMusicSource source(random.Next(), pass.rate);
    const int64_t total = static_cast<int64_t>(pass.rate) * pass.seconds;
    int64_t done = 0;
    bool reset = false;
    TEventList events;
    while (done < total) {
      const int32_t n = NextBlockSize(random);
      events.Clear();
      for (int32_t e = random.Below(8) == 0 ? 1 + random.Below(3) : 0; e > 0; --e) {
        // The four parameters, the high-pass switch (3) on and off among them.
        const uint32_t id = static_cast<uint32_t>(random.Below(4));
        const double value = id == 0   ? random.Below(361) / 10.0 - 12.0
                             : id == 1 ? random.Below(181) / -10.0
                             : id == 2 ? random.Below(11) - 5.0
                                       : random.Below(2) * 1.0;
        events.AddParam(static_cast<uint32_t>(random.Below(n + 1)), id, value);
      }
      if (random.Below(200) == 0) {
        plugin.StopProcessing();
        TEventList flushed;
        flushed.AddParam(0, static_cast<uint32_t>(random.Below(3)), -random.Below(5) * 1.0);
        plugin.Flush(&flushed);
        plugin.StartProcessing();
      }
      if (!reset && done > total / 2) {
        plugin.Reset();
        reset = true;
      }
      source.Fill(buffers.in, pass.channels, n);
      const bool inPlace = random.Below(2) == 0;
      float* const* outputs = inPlace ? buffers.in : buffers.out;
      audio.I32(plugin.Run(buffers.in, outputs, static_cast<uint32_t>(pass.channels),
                           static_cast<uint32_t>(n), &events, done));
      for (int32_t c = 0; c < pass.channels; ++c) {
        audio.Floats(outputs[c], n);
      }
      if (events.Count() > 0) {
        for (uint32_t id = 0; id < 4; ++id) {
          char text[64] = {};
          plugin.ValueToText(id, plugin.Value(id), text, sizeof text);
          texts.Text(text);
        }
      }
      done += n;
      samples += static_cast<int64_t>(n) * pass.channels;
    }
    for (uint8_t byte : plugin.SavedState()) {
      texts.U32(byte);
    }
    plugin.StopProcessing();
    plugin.Deactivate();
  }
  module.Deinit();
}

// The VST 3 plug-in: a stereo run at 44100 and a mono run at 48000 in blocks of
// host-like sizes, with parameter points at random offsets inside the blocks (normalised
// values on a grid of 1/1000, the bypass now and then), flushes of no samples between
// blocks, a stop and start of processing (which empties the delay lines), and the saved
// state and value texts into `texts`.
void RunVst3(const v3host::TModule& module, TDigest& audio, TDigest& texts, int64_t& samples) {
  using namespace v3host;
  static const TPass passes[] = {{44100, 2, 20, false}, {48000, 1, 10, false}};
  static const uint32_t ids[] = {kInputGain, kOutCeiling, kSoftness, kBypass};
  TRng random(0x56535433ull);
  TBuffers buffers(kMaxBlock);
  if (module.getFactory == nullptr || module.entry == nullptr || !module.Entry()) {
    audio.Text("no entry");
    return;
  }
  void* factory = module.Factory();
  for (const TPass& pass : passes) {
    THostContext context;
    TPlugin plugin(factory);
    const uint64_t arrangement = pass.channels == 2 ? kStereo : kMono;
    if (!plugin.Valid() || plugin.Initialize(&context) != kOk ||
        plugin.SetArrangements(arrangement, arrangement) != kOk ||
        plugin.Setup(pass.rate, kMaxBlock) != kOk || plugin.SetActive(true) != kOk ||
        plugin.SetProcessing(true) != kOk) {
      audio.Text("no instance");
      continue;
    }
    audio.I32(static_cast<int32_t>(plugin.Latency()));
    audio.I32(static_cast<int32_t>(plugin.Tail()));
    TMusicSource source(random.Next(), pass.rate);
    const int64_t total = static_cast<int64_t>(pass.rate) * pass.seconds;
    int64_t done = 0;
    bool restarted = false;
    TChanges changes;
    while (done < total) {
      const int32_t n = NextBlockSize(random);
      changes.Clear();
      for (int32_t e = random.Below(8) == 0 ? 1 + random.Below(3) : 0; e > 0; --e) {
        const uint32_t id = ids[random.Below(random.Below(10) == 0 ? 4 : 3)];
        changes.Add(id, random.Below(n + 1), random.Below(1001) / 1000.0);
      }
      if (random.Below(200) == 0) {
        TChanges flushed;
        flushed.Add(ids[random.Below(3)], 0, random.Below(1001) / 1000.0);
        plugin.Process(plugin.call.Prepare(nullptr, nullptr, 0, 0, &flushed));
      }
      if (!restarted && done > total / 2) {
        plugin.SetProcessing(false);
        plugin.SetProcessing(true);
        restarted = true;
      }
      source.Fill(buffers.in, pass.channels, n);
      const bool inPlace = random.Below(2) == 0;
      float* const* outputs = inPlace ? buffers.in : buffers.out;
      audio.I32(plugin.Run(buffers.in, outputs, pass.channels, n, &changes));
      for (int32_t c = 0; c < pass.channels; ++c) {
        audio.Floats(outputs[c], n);
      }
      if (n > 0) {
        audio.U32(static_cast<uint32_t>(plugin.call.OutputSilence()));
      }
      for (int32_t q = 0; q < changes.used; ++q) {
        const TQueue& queue = changes.queues[q];
        texts.Text(plugin.Text(queue.id, queue.points.back().second).c_str());
      }
      done += n;
      samples += static_cast<int64_t>(n) * pass.channels;
    }
    for (uint8_t byte : plugin.State()) {
      texts.U32(byte);
    }
    plugin.SetProcessing(false);
    plugin.SetActive(false);
    plugin.Terminate();
  }
  Release(factory);
  module.Exit();
}

// The CLAP plug-in with its True Peak switch on (parameter 4, flushed before activation):
// one stereo pass with settings changed by events, as the other pass.
void RunClapTruePeak(const claphost::TModule& module, TDigest& audio, int64_t& samples) {
  using namespace claphost;
  TRng random(0x54504370ull);
  TBuffers buffers(kMaxBlock);
  if (module.entry == nullptr || !module.Init()) {
    audio.Text("no entry");
    return;
  }
  claphost::THost host;
  TInstance plugin(module.PluginFactory(), host, kStereoId);
  TEventList on;
  on.AddParam(0, 4, 1.0);
  if (!plugin.Valid() || !plugin.Init() || !plugin.HasExtensions() ||
      (plugin.Flush(&on), !plugin.Activate(44100, 1, kMaxBlock)) || !plugin.StartProcessing()) {
    audio.Text("no instance");
    module.Deinit();
    return;
  }
  audio.I32(static_cast<int32_t>(plugin.Latency()));
  TMusicSource source(random.Next(), 44100);
  const int64_t total = int64_t{44100} * 12;
  int64_t done = 0;
  TEventList events;
  while (done < total) {
    const int32_t n = NextBlockSize(random);
    events.Clear();
    if (random.Below(8) == 0) {
      const uint32_t id = static_cast<uint32_t>(random.Below(3));
      const double value = id == 0   ? random.Below(361) / 10.0 - 12.0
                           : id == 1 ? random.Below(181) / -10.0
                                     : random.Below(11) - 5.0;
      events.AddParam(static_cast<uint32_t>(random.Below(n + 1)), id, value);
    }
    source.Fill(buffers.in, 2, n);
    audio.I32(plugin.Run(buffers.in, buffers.out, 2, static_cast<uint32_t>(n), &events, done));
    for (int32_t c = 0; c < 2; ++c) {
      audio.Floats(buffers.out[c], n);
    }
    done += n;
    samples += static_cast<int64_t>(n) * 2;
  }
  plugin.StopProcessing();
  plugin.Deactivate();
  module.Deinit();
}

// The two lines of a plug-in format: its audio digest with the samples it gave, and the
// digest of its texts.
void PrintPlugin(const char* format, const TDigest& audio, const TDigest& texts, int64_t samples) {
  std::printf("%s-audio %016llx samples %lld\n", format,
              static_cast<unsigned long long>(audio.Value()), static_cast<long long>(samples));
  std::printf("%s-texts %016llx\n", format, static_cast<unsigned long long>(texts.Value()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr,
                 "usage: hg_digest <path of the library> [<path of harrowgleam.clap> "
                 "[<path of harrowgleam.vst3>]]\n");
    return 1;
  }
  hg_exports api;
  const char* missing = hg_exports_open(argv[1], &api);
  if (missing != nullptr) {
    if (api.handle == nullptr) {
      std::fprintf(stderr, "hg_digest: cannot load %s\n", argv[1]);
    } else {
      std::fprintf(stderr, "hg_digest: %s not exported\n", missing);
    }
    hg_exports_close(&api);
    return 1;
  }
  TDigest capi;
  int64_t capiSamples = 0;
  int64_t capiOver = 0;
  RunCApi(api, capi, capiSamples, capiOver);
  std::printf("c-interface %016llx samples %lld over-ceiling %lld\n",
              static_cast<unsigned long long>(capi.Value()), static_cast<long long>(capiSamples),
              static_cast<long long>(capiOver));

  EntryFunction entry = nullptr;
  std::memcpy(&entry, &api.VSTPluginMain, sizeof entry);
  if (entry == nullptr) {
    std::printf("vst absent\n");
  } else {
    TDigest audio;
    TDigest texts;
    int64_t vstSamples = 0;
    RunVst(entry, audio, texts, vstSamples);
    PrintPlugin("vst", audio, texts, vstSamples);
  }
  if (argc >= 3) {
    const claphost::TModule module(argv[2]);
    TDigest audio;
    TDigest texts;
    int64_t clapSamples = 0;
    RunClap(module, audio, texts, clapSamples);
    PrintPlugin("clap", audio, texts, clapSamples);
    TDigest truePeakAudio;
    int64_t truePeakSamples = 0;
    RunClapTruePeak(module, truePeakAudio, truePeakSamples);
    std::printf("clap-true-peak %016llx samples %lld\n",
                static_cast<unsigned long long>(truePeakAudio.Value()),
                static_cast<long long>(truePeakSamples));
  }
  if (argc == 4) {
    const v3host::TModule module(argv[3]);
    TDigest audio;
    TDigest texts;
    int64_t vst3Samples = 0;
    RunVst3(module, audio, texts, vst3Samples);
    PrintPlugin("vst3", audio, texts, vst3Samples);
  }
  TDigest truePeak;
  int64_t truePeakSamples = 0;
  RunTruePeak(truePeak, truePeakSamples);
  std::printf("engine-true-peak %016llx samples %lld\n",
              static_cast<unsigned long long>(truePeak.Value()),
              static_cast<long long>(truePeakSamples));
  hg_exports_close(&api);
  return 0;
}
