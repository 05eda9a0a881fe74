// SPDX-License-Identifier: MIT
// The CLAP plug-in as a host drives it, through clap_entry and the records: any order of
// the lifecycle calls (activate with any rate and frame bounds, deactivate, start, stop,
// reset, process, destroy), blocks of any length with parameter events of any size,
// space, type, id, time and value, flush with the same events, value and text requests
// with buffers of exactly the given capacity (an overrun is an AddressSanitizer report),
// state loads from arbitrary bytes through streams that move a few bytes a call or fail,
// and the host's thread-check answering "wrong thread" now and then. Besides the
// sanitizers, it checks: refused calls write nothing, values stay in their ranges, a
// refused load keeps them, a saved state loads back to the same values, texts are
// bounded and terminated and read back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ClapExtensions.h"
#include "ClapRecords.h"
#include "EffectParameters.h"
#include "EffectState.h"

extern "C" const clap::PluginEntry clap_entry;

namespace {

constexpr float kSampleMarker = -321.5f;
constexpr char kTextMarker = '\x5a';

[[noreturn]] void Die(const char* what, long long detail = 0) {
  std::fprintf(stderr, "CLAP fuzzer: %s (%lld)\n", what, detail);
  std::abort();
}

void Require(bool condition, const char* what, long long detail = 0) {
  if (!condition) {
    Die(what, detail);
  }
}

// The host's answers; changed by the input as it goes.
struct THostState {
  bool mainThread = true;
  bool audioThread = true;
  int32_t latencyChanged = 0;
  int32_t rescans = 0;
};
THostState g_host;

bool CLAP_ABI IsMain(const clap::Host*) { return g_host.mainThread; }
bool CLAP_ABI IsAudio(const clap::Host*) { return g_host.audioThread; }
void CLAP_ABI LatencyChanged(const clap::Host*) { ++g_host.latencyChanged; }
void CLAP_ABI Rescan(const clap::Host*, uint32_t) { ++g_host.rescans; }
void CLAP_ABI Clear(const clap::Host*, clap::Id, uint32_t) {}
void CLAP_ABI RequestFlush(const clap::Host*) {}
void CLAP_ABI Request(const clap::Host*) {}

const clap::HostThreadCheck kThreadCheck = {IsMain, IsAudio};
const clap::HostLatency kHostLatency = {LatencyChanged};
const clap::HostParams kHostParams = {Rescan, Clear, RequestFlush};

const void* CLAP_ABI HostExtension(const clap::Host*, const char* id) {
  if (std::strcmp(id, clap::kExtThreadCheck) == 0) {
    return &kThreadCheck;
  }
  if (std::strcmp(id, clap::kExtLatency) == 0) {
    return &kHostLatency;
  }
  if (std::strcmp(id, clap::kExtParams) == 0) {
    return &kHostParams;
  }
  return nullptr;
}

const clap::Host kHost = {clap::kVersion, nullptr, "fuzz",  "",     "", "1",
                          HostExtension,  Request, Request, Request};

// Events as blobs, 8-aligned, in the order made.
struct TEvents {
  std::vector<uint64_t> storage;
  std::vector<size_t> offsets;
  clap::InputEvents list{};

  static uint32_t CLAP_ABI Size(const clap::InputEvents* l) {
    return static_cast<uint32_t>(static_cast<TEvents*>(l->ctx)->offsets.size());
  }
  static const clap::EventHeader* CLAP_ABI At(const clap::InputEvents* l, uint32_t i) {
    TEvents* self = static_cast<TEvents*>(l->ctx);
    if (i >= self->offsets.size()) {
      return nullptr;
    }
    return reinterpret_cast<const clap::EventHeader*>(self->storage.data() + self->offsets[i]);
  }

  TEvents(FuzzedDataProvider& data, uint32_t frames) {
    const int count = data.ConsumeIntegralInRange<int>(0, 6);
    for (int k = 0; k < count; ++k) {
      clap::EventParamValue ev{};
      ev.header.size =
          data.ConsumeBool() ? sizeof ev : data.ConsumeIntegralInRange<uint32_t>(0, 64);
      ev.header.time = data.ConsumeBool() ? data.ConsumeIntegralInRange<uint32_t>(0, frames + 1)
                                          : data.ConsumeIntegral<uint32_t>();
      ev.header.spaceId = data.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 0;
      ev.header.type = data.ConsumeBool() ? clap::kEventParamValue
                                          : data.ConsumeIntegralInRange<uint16_t>(0, 12);
      ev.paramId = data.ConsumeBool() ? data.ConsumeIntegralInRange<uint32_t>(0, kEffectParamCount)
                                      : data.ConsumeIntegral<uint32_t>();
      if (data.ConsumeBool()) {
        ev.value = data.ConsumeFloatingPointInRange<double>(-30.0, 30.0);
      } else {
        const uint64_t bits = data.ConsumeIntegral<uint64_t>();
        std::memcpy(&ev.value, &bits, sizeof bits);
      }
      const size_t at = storage.size();
      storage.resize(at + sizeof ev / 8);
      std::memcpy(storage.data() + at, &ev, sizeof ev);
      offsets.push_back(at);
    }
    list.ctx = this;
    list.size = Size;
    list.get = At;
  }
  TEvents(const TEvents&) = delete;
  TEvents& operator=(const TEvents&) = delete;
};

// Streams that move at most `chunk` bytes a call and fail from call `failAt` on.
struct TStream {
  std::vector<uint8_t> bytes;
  size_t position = 0;
  uint64_t chunk = 1;
  int32_t failAt = -1;
  int64_t failure = -1;
  int32_t calls = 0;
  clap::InputStream in{};
  clap::OutputStream out{};

  static int64_t CLAP_ABI Read(const clap::InputStream* s, void* buffer, uint64_t size) {
    TStream* self = static_cast<TStream*>(s->ctx);
    if (self->failAt >= 0 && self->calls++ >= self->failAt) {
      return -1;
    }
    uint64_t n = self->bytes.size() - self->position;
    n = n < size ? n : size;
    n = n < self->chunk ? n : self->chunk;
    if (n > 0) {
      std::memcpy(buffer, self->bytes.data() + self->position, static_cast<size_t>(n));
    }
    self->position += static_cast<size_t>(n);
    return static_cast<int64_t>(n);
  }
  static int64_t CLAP_ABI Write(const clap::OutputStream* s, const void* buffer, uint64_t size) {
    TStream* self = static_cast<TStream*>(s->ctx);
    if (self->failAt >= 0 && self->calls++ >= self->failAt) {
      return self->failure;
    }
    const uint64_t n = size < self->chunk ? size : self->chunk;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    self->bytes.insert(self->bytes.end(), p, p + n);
    return static_cast<int64_t>(n);
  }
  TStream() {
    in.ctx = this;
    in.read = Read;
    out.ctx = this;
    out.write = Write;
  }
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
};

struct TTables {
  const clap::PluginParams* params;
  const clap::PluginState* state;
  const clap::PluginLatency* latency;
  const clap::PluginTail* tail;
  const clap::PluginAudioPorts* ports;
};

// The three values, with main-thread answers forced for the reading.
bool ReadValues(const clap::Plugin* plugin, const TTables& t, double (&values)[kEffectParamCount]) {
  const bool saved = g_host.mainThread;
  g_host.mainThread = true;
  bool ok = true;
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    ok = t.params->getValue(plugin, id, &values[id]) && ok;
    const TEffectParam& param = *EffectParamAt(id);
    Require(values[id] >= param.minValue && values[id] <= param.maxValue, "value out of range", id);
  }
  g_host.mainThread = saved;
  return ok;
}

void ProcessBlock(FuzzedDataProvider& data, const clap::Plugin* plugin, uint32_t channels) {
  const uint32_t frames = data.ConsumeIntegralInRange<uint32_t>(0, 1100);
  const bool inPlace = data.ConsumeBool();
  std::vector<float> storage(4 * static_cast<size_t>(frames) + 4, kSampleMarker);
  float* in[2] = {storage.data(), storage.data() + frames};
  float* out[2] = {storage.data() + 2 * frames, storage.data() + 3 * frames};
  for (size_t i = 0; i < 2 * static_cast<size_t>(frames); ++i) {
    storage[i] = static_cast<float>(data.ConsumeIntegral<int16_t>()) / 8192.0f;
  }
  float** outputs = inPlace ? in : out;
  clap::AudioBuffer inBuffer{in, nullptr, channels, 0, 0};
  clap::AudioBuffer outBuffer{outputs, nullptr, channels, 0, ~0ull};
  clap::Process p{};
  p.steadyTime = -1;
  p.framesCount = frames;
  p.audioInputs = &inBuffer;
  p.audioOutputs = &outBuffer;
  p.audioInputsCount = 1;
  p.audioOutputsCount = 1;
  TEvents events(data, frames);
  p.inEvents = data.ConsumeIntegralInRange<int>(0, 7) == 0 ? nullptr : &events.list;
  switch (data.ConsumeIntegralInRange<int>(0, 9)) {
    case 0:
      inBuffer.channelCount = data.ConsumeIntegralInRange<uint32_t>(0, 3);
      break;
    case 1:
      p.audioOutputsCount = 0;
      break;
    case 2:
      outBuffer.data32 = nullptr;
      break;
    default:
      break;
  }
  const int32_t status = plugin->process(plugin, &p);
  Require(status == clap::kProcessError || status == clap::kProcessContinue, "status", status);
  if (inPlace) {
    return;
  }
  const uint32_t used = channels < 2 ? channels : 2;
  for (uint32_t c = 0; c < 2; ++c) {
    for (uint32_t i = 0; i < frames; ++i) {
      const bool marker = std::memcmp(&out[c][i], &kSampleMarker, sizeof(float)) == 0;
      if (status == clap::kProcessContinue && c < used) {
        Require(!marker, "an output sample left unwritten", i);
      } else {
        Require(marker, "a refused or unused output was written", i);
      }
    }
  }
  if (status == clap::kProcessContinue && frames > 0) {
    Require(outBuffer.constantMask == 0, "constant mask not written");
  }
}

void TextRequests(FuzzedDataProvider& data, const clap::Plugin* plugin, const TTables& t) {
  const uint32_t id = data.ConsumeBool()
                          ? data.ConsumeIntegralInRange<uint32_t>(0, kEffectParamCount)
                          : data.ConsumeIntegral<uint32_t>();
  double value;
  if (data.ConsumeBool()) {
    value = data.ConsumeFloatingPointInRange<double>(-20.0, 26.0);
  } else {
    const uint64_t bits = data.ConsumeIntegral<uint64_t>();
    std::memcpy(&value, &bits, sizeof bits);
  }
  const uint32_t capacity = data.ConsumeIntegralInRange<uint32_t>(0, 40);
  std::unique_ptr<char[]> text(new char[capacity + 1]);
  std::memset(text.get(), kTextMarker, capacity + 1);
  const bool ok =
      t.params->valueToText(plugin, id, value, capacity > 0 ? text.get() : nullptr, capacity);
  Require(text[capacity] == kTextMarker, "text past its capacity", capacity);
  if (!ok) {
    for (uint32_t i = 0; i < capacity; ++i) {
      Require(text[i] == kTextMarker, "a refused text was written", i);
    }
  } else {
    Require(std::memchr(text.get(), '\0', capacity) != nullptr, "text without terminator");
    double back = 0.0;
    Require(t.params->textToValue(plugin, id, text.get(), &back), "own text not read back");
    // Hundredths, rounded half away from zero: at most half of one off, and a hair for the
    // product by 100 rounded to double.
    Require(std::fabs(back - value) <= (EffectParamAt(id)->stepCount != 0 ? 0.5 : 0.0050001),
            "text read back far off", id);
  }
  // Arbitrary text.
  const std::string typed = data.ConsumeRandomLengthString(24);
  double parsed = 12345.0;
  if (t.params->textToValue(plugin, id, typed.c_str(), &parsed)) {
    const TEffectParam* param = EffectParamAt(id);
    Require(param != nullptr && parsed >= param->minValue && parsed <= param->maxValue,
            "a read text out of range", id);
  } else {
    Require(parsed == 12345.0, "a refused text wrote a value");
  }
}

void StateRequests(FuzzedDataProvider& data, const clap::Plugin* plugin, const TTables& t) {
  double before[kEffectParamCount];
  const bool readable = ReadValues(plugin, t, before);
  if (data.ConsumeBool()) {
    TStream out;
    out.chunk = data.ConsumeIntegralInRange<uint64_t>(1, 40);
    out.failAt =
        data.ConsumeIntegralInRange<int>(0, 3) == 0 ? data.ConsumeIntegralInRange<int>(0, 9) : -1;
    out.failure = data.ConsumeBool() ? -1 : 0;
    if (t.state->save(plugin, &out.out)) {
      Require(out.bytes.size() == EffectStateSize(), "state size",
              static_cast<long long>(out.bytes.size()));
      TStream in;
      in.bytes = out.bytes;
      in.chunk = data.ConsumeIntegralInRange<uint64_t>(1, 40);
      Require(t.state->load(plugin, &in.in), "a saved state refused");
      double after[kEffectParamCount];
      ReadValues(plugin, t, after);
      Require(std::memcmp(before, after, sizeof before) == 0, "saved values not restored");
    }
    return;
  }
  TStream in;
  in.bytes = data.ConsumeBytes<uint8_t>(data.ConsumeIntegralInRange<size_t>(0, 40));
  if (in.bytes.size() >= 8 && data.ConsumeBool()) {
    std::memcpy(in.bytes.data(), "HgCl\x01\0\0\0", 8);
  }
  in.chunk = data.ConsumeIntegralInRange<uint64_t>(1, 40);
  in.failAt =
      data.ConsumeIntegralInRange<int>(0, 5) == 0 ? data.ConsumeIntegralInRange<int>(0, 9) : -1;
  const bool loaded = t.state->load(plugin, &in.in);
  double after[kEffectParamCount];
  ReadValues(plugin, t, after);
  if (!loaded && readable) {
    Require(std::memcmp(before, after, sizeof before) == 0, "a refused state changed values");
  }
}

const clap::Plugin* Create(const clap::PluginFactory* factory, FuzzedDataProvider& data,
                           uint32_t* channels, TTables* tables) {
  const bool stereo = data.ConsumeBool();
  *channels = stereo ? 2 : 1;
  const clap::Plugin* plugin = factory->createPlugin(
      factory, &kHost, stereo ? "org.harrowgleam.limiter.stereo" : "org.harrowgleam.limiter.mono");
  Require(plugin != nullptr, "no plug-in");
  const bool saved = g_host.mainThread;
  g_host.mainThread = true;
  Require(plugin->init(plugin), "init");
  g_host.mainThread = saved;
  tables->params =
      static_cast<const clap::PluginParams*>(plugin->getExtension(plugin, clap::kExtParams));
  tables->state =
      static_cast<const clap::PluginState*>(plugin->getExtension(plugin, clap::kExtState));
  tables->latency =
      static_cast<const clap::PluginLatency*>(plugin->getExtension(plugin, clap::kExtLatency));
  tables->tail = static_cast<const clap::PluginTail*>(plugin->getExtension(plugin, clap::kExtTail));
  tables->ports = static_cast<const clap::PluginAudioPorts*>(
      plugin->getExtension(plugin, clap::kExtAudioPorts));
  Require(tables->params && tables->state && tables->latency && tables->tail && tables->ports,
          "an extension is missing");
  return plugin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  g_host = THostState();
  Require(clap_entry.init("fuzz"), "entry init");
  const auto* factory =
      static_cast<const clap::PluginFactory*>(clap_entry.getFactory(clap::kPluginFactoryId));
  Require(factory != nullptr && factory->getPluginCount(factory) == 2, "factory");
  uint32_t channels = 2;
  TTables t{};
  const clap::Plugin* plugin = Create(factory, data, &channels, &t);
  bool active = false;
  uint32_t latency = 0;

  while (data.remaining_bytes() > 0) {
    switch (data.ConsumeIntegralInRange<int>(0, 14)) {
      case 0: {
        static const double kRates[] = {0.0,     -1.0,    7.0,     8.0, 15.5,     100.0, 22050.0,
                                        44100.0, 48000.0, 96000.0, NAN, INFINITY, 4.0e9};
        const double rate = data.ConsumeBool()
                                ? kRates[data.ConsumeIntegralInRange<size_t>(0, 12)]
                                : data.ConsumeFloatingPointInRange<double>(-10.0, 200000.0);
        const uint32_t minFrames = data.ConsumeIntegralInRange<uint32_t>(0, 64);
        const uint32_t maxFrames = data.ConsumeBool()
                                       ? data.ConsumeIntegralInRange<uint32_t>(0, 2048)
                                       : data.ConsumeIntegral<uint32_t>();
        const bool ok = plugin->activate(plugin, rate, minFrames, maxFrames);
        Require(!(ok && active), "activated twice");
        if (ok) {
          active = true;
          latency = static_cast<uint32_t>(static_cast<int32_t>(rate) / 8 - 1);
        }
        break;
      }
      case 1:
        plugin->deactivate(plugin);
        active = active && !g_host.mainThread;
        break;
      case 2:
        plugin->startProcessing(plugin);
        break;
      case 3:
        plugin->stopProcessing(plugin);
        break;
      case 4:
        plugin->reset(plugin);
        break;
      case 5:
      case 6:
        ProcessBlock(data, plugin, channels);
        break;
      case 7: {
        TEvents events(data, 0);
        t.params->flush(plugin, data.ConsumeBool() ? &events.list : nullptr, nullptr);
        double values[kEffectParamCount];
        ReadValues(plugin, t, values);
        break;
      }
      case 8:
        TextRequests(data, plugin, t);
        break;
      case 9:
      case 10:
        StateRequests(data, plugin, t);
        break;
      case 11:
        g_host.mainThread = data.ConsumeIntegralInRange<int>(0, 5) != 0;
        g_host.audioThread = data.ConsumeIntegralInRange<int>(0, 5) != 0;
        break;
      case 12: {
        const uint32_t reported = t.latency->get(plugin);
        if (active && g_host.mainThread) {
          Require(reported == latency, "latency", reported);
        }
        const uint32_t tail = t.tail->get(plugin);
        Require(tail == 0 || tail == latency, "tail", tail);
        clap::AudioPortInfo info;
        std::memset(&info, 0x5a, sizeof info);
        const uint32_t index = data.ConsumeIntegralInRange<uint32_t>(0, 2);
        if (t.ports->get(plugin, index, data.ConsumeBool(), &info)) {
          Require(index == 0 && info.channelCount == channels &&
                      std::memchr(info.name, '\0', sizeof info.name),
                  "port info");
        }
        break;
      }
      case 13: {
        const std::string id = data.ConsumeRandomLengthString(32);
        plugin->getExtension(plugin, id.c_str());
        plugin->onMainThread(plugin);
        break;
      }
      default:
        // Destroyed in any state, and made anew.
        plugin->destroy(plugin);
        plugin = Create(factory, data, &channels, &t);
        active = false;
        break;
    }
  }
  plugin->destroy(plugin);
  clap_entry.deinit();
  return 0;
}
