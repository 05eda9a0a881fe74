// SPDX-License-Identifier: MIT
// The VST 2 effect as a host drives it, through VSTPluginMain and the AEffect record:
// dispatcher requests with arbitrary opcodes, indices, values and float arguments
// (text requests get buffers of exactly the size the interface allows, so that an
// overrun is an AddressSanitizer report; every other request gets a marker-filled
// buffer that must stay untouched), setParameter and getParameter with any index and
// float bit pattern, processReplacing and process with blocks of any length, across
// open, resume, suspend and close, with host answers that change along the way.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AEffect.h"

VST_EXPORT AEffect* VST_CALL VSTPluginMain(audioMasterCallback audioMaster);

namespace {

constexpr char kMarker = '\x5a';
constexpr float kSampleMarker = -321.5f;
constexpr size_t kOtherBuffer = 256;

[[noreturn]] void Die(const char* what, long long detail = 0) {
  std::fprintf(stderr, "VST fuzzer: %s (%lld)\n", what, detail);
  std::abort();
}

void Require(bool condition, const char* what, long long detail = 0) {
  if (!condition) {
    Die(what, detail);
  }
}

// What the scripted host answers; changed by the input as it goes.
struct THostAnswers {
  intptr_t version = 2400;
  intptr_t sampleRate = 44100;
  intptr_t pin = 0;
};
THostAnswers g_host;

intptr_t VST_CALL HostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  switch (opcode) {
    case audioMasterVersion:
      return g_host.version;
    case audioMasterGetSampleRate:
      return g_host.sampleRate;
    case audioMasterPinConnected:
      return g_host.pin;
    default:
      // The effect asks its host exactly three things.
      Die("unexpected host query", opcode);
  }
}

float FromBits(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof(x));
  return x;
}

// A heap block of exactly `size` bytes filled with the marker.
struct TTextBuffer {
  explicit TTextBuffer(size_t size) : bytes(new char[size]), size(size) {
    std::memset(bytes.get(), kMarker, size);
  }
  // Bytes written: one past the last byte that is no longer the marker.
  size_t Written() const {
    size_t written = 0;
    for (size_t i = 0; i < size; ++i) {
      if (bytes[i] != kMarker) {
        written = i + 1;
      }
    }
    return written;
  }
  bool Terminated() const { return std::memchr(bytes.get(), '\0', size) != nullptr; }
  std::unique_ptr<char[]> bytes;
  size_t size;
};

// Exactly the bytes a request may write (terminator included), or 0 for a request that
// writes nothing.
size_t TextLimit(int32_t opcode) {
  switch (opcode) {
    case effGetProgramName:
      return 32;
    case effGetParamLabel:
      return 3;
    case effGetParamDisplay:
      return kVstMaxParamStrLen;
    case effGetParamName:
      return 12;
    case effGetEffectName:
      return 12;
    default:
      return 0;
  }
}

// The buffer size a host gives for a text request.
size_t HostBufferSize(int32_t opcode) {
  switch (opcode) {
    case effGetProgramName:
      return 32;
    case effGetParamLabel:
    case effGetParamDisplay:
      return kVstMaxParamStrLen;
    case effGetParamName:
      return 12;
    case effGetEffectName:
      return kVstMaxEffectNameLen;
    default:
      return kOtherBuffer;
  }
}

// A rate a sane host could announce: NaN and negative values stay, magnitudes beyond
// 768 kHz are folded back (a delay line is an eighth of the rate in cells).
float SaneRate(float rate) {
  if (std::isnan(rate) || std::fabs(rate) <= 768000.0f) {
    return rate;
  }
  return std::copysign(std::fmod(std::fabs(rate), 768000.0f), rate);
}

intptr_t ConsumeValue(FuzzedDataProvider& data) {
  if (data.ConsumeBool()) {
    return data.ConsumeIntegralInRange<intptr_t>(-2, 20);
  }
  return data.ConsumeIntegral<intptr_t>();
}

int32_t ConsumeIndex(FuzzedDataProvider& data) {
  if (data.ConsumeBool()) {
    return data.ConsumeIntegralInRange<int32_t>(-1, 4);
  }
  return data.ConsumeIntegral<int32_t>();
}

// What the effect has been told, as far as its answers depend on it.
struct TModel {
  bool running = false;
  int32_t channels = 2;
  int32_t program = 0;
  // Per program: its name, and per parameter whether it was last set from 0 to 1 (the
  // display is then at most 7 bytes).
  std::string names[16] = {"Init", "Init", "Init", "Init", "Init", "Init", "Init", "Init",
                           "Init", "Init", "Init", "Init", "Init", "Init", "Init", "Init"};
  bool inRange[16][3] = {};
  TModel() {
    for (auto& program : inRange) {
      program[0] = program[1] = program[2] = true;
    }
  }
};

const char* const kParameterNames[3] = {"Input Gain", "Out Ceiling", "Softness"};
const char* const kParameterLabels[3] = {"dB", "dB", ""};

// The text a request wrote, up to its terminator.
std::string TextOf(const TTextBuffer& buffer) {
  const char* begin = buffer.bytes.get();
  const void* end = std::memchr(begin, '\0', buffer.size);
  return end != nullptr ? std::string(begin, static_cast<const char*>(end)) : std::string();
}

intptr_t ExpectedAnswer(int32_t opcode, intptr_t value, bool withText, const TModel& model) {
  switch (opcode) {
    case effGetProgram:
      return model.program;
    case effCanBeAutomated:
    case effGetNumProgramCategories:
    case effKeysRequired:
      return 1;
    case effGetEffectName:
      return withText ? 1 : 0;
    case effGetVstVersion:
      return 2300;
    case effSetBlockSizeAndSampleRate:
      return (value >= INT32_MIN && value <= INT32_MAX) ? 1 : 0;
    default:
      return 0;
  }
}

void Dispatch(FuzzedDataProvider& data, AEffect* effect, TModel& model) {
  int32_t opcode = data.ConsumeIntegralInRange<int32_t>(0, 80);
  if (opcode == effClose) {
    opcode = effMainsChanged;
  }
  const int32_t index = ConsumeIndex(data);
  intptr_t value = ConsumeValue(data);
  float opt = FromBits(data.ConsumeIntegral<uint32_t>());
  const bool withText = data.ConsumeIntegralInRange<int>(0, 7) != 0;

  TTextBuffer buffer(HostBufferSize(opcode));
  TTextBuffer pointerArgument(kOtherBuffer);
  if (opcode == effSetProgramName || opcode == effCanDo || opcode == effString2Parameter) {
    // An input text: fuzzed bytes, terminated within the buffer.
    const std::vector<uint8_t> text =
        data.ConsumeBytes<uint8_t>(data.ConsumeIntegralInRange<size_t>(0, 80));
    buffer = TTextBuffer(text.size() + 1);
    if (!text.empty()) {
      std::memcpy(buffer.bytes.get(), text.data(), text.size());
    }
    buffer.bytes[text.size()] = '\0';
  }
  if (opcode == 42 || opcode == 69) {
    // Speaker arrangements travel as pointers in value.
    value = reinterpret_cast<intptr_t>(pointerArgument.bytes.get());
  }
  if (opcode == effSetChunk) {
    value = data.ConsumeIntegralInRange<intptr_t>(0, static_cast<intptr_t>(kOtherBuffer));
  }
  if (opcode == effSetSampleRate || opcode == effSetBlockSizeAndSampleRate) {
    opt = SaneRate(opt);
  }
  const bool isInputText =
      opcode == effSetProgramName || opcode == effCanDo || opcode == effString2Parameter;
  std::vector<char> before(buffer.bytes.get(), buffer.bytes.get() + buffer.size);

  const intptr_t answer = effect->dispatcher(effect, opcode, index, value,
                                             withText ? buffer.bytes.get() : nullptr, opt);

  Require(answer == ExpectedAnswer(opcode, value, withText, model), "dispatcher answer", opcode);
  Require(pointerArgument.Written() == 0, "a pointer argument was written", opcode);
  if (isInputText) {
    Require(std::memcmp(before.data(), buffer.bytes.get(), buffer.size) == 0,
            "an input text was changed", opcode);
  } else {
    const size_t written = buffer.Written();
    Require(written <= TextLimit(opcode), "text longer than allowed", opcode);
    if (written > 0) {
      Require(std::memchr(buffer.bytes.get(), '\0', written) != nullptr, "text without terminator",
              opcode);
    }
  }
  const bool known = index >= 0 && index < 3;
  if (withText &&
      (opcode == effGetParamName || opcode == effGetParamLabel || opcode == effGetParamDisplay)) {
    if (!known) {
      Require(buffer.Written() == 0, "a text for an unknown parameter", opcode);
    } else if (opcode == effGetParamName) {
      Require(TextOf(buffer) == kParameterNames[index], "parameter name", index);
    } else if (opcode == effGetParamLabel) {
      Require(TextOf(buffer) == kParameterLabels[index], "parameter label", index);
    } else if (model.inRange[model.program][index]) {
      Require(buffer.Written() <= 7, "display of a setting within the scale", index);
    }
  }
  if (withText && opcode == effGetProgramName) {
    Require(TextOf(buffer) == model.names[model.program], "program name", model.program);
  }
  switch (opcode) {
    case effSetProgram:
      if (value >= 0 && value < 16) {
        model.program = static_cast<int32_t>(value);
      }
      break;
    case effSetProgramName:
      if (withText) {
        model.names[model.program] = TextOf(buffer).substr(0, 31);
      }
      break;
    case effMainsChanged:
      if (value != 0) {
        model.running = true;
        model.channels = g_host.pin == 0 ? 2 : 1;
      } else {
        model.running = false;
      }
      break;
    default:
      break;
  }
  if ((opcode == effOpen || (opcode == effMainsChanged && value != 0)) && g_host.sampleRate > 0) {
    const intptr_t delay = g_host.sampleRate / 8 - 1;
    Require(effect->initialDelay == (delay > 0 ? delay : 0), "initialDelay", effect->initialDelay);
  }
  Require(effect->initialDelay >= 0, "negative initialDelay", effect->initialDelay);
}

void ProcessBlock(FuzzedDataProvider& data, AEffect* effect, const TModel& model) {
  const int32_t frames = data.ConsumeIntegralInRange<int32_t>(0, 1200);
  const bool replacing = data.ConsumeIntegralInRange<int>(0, 5) != 0;
  const bool inPlace = data.ConsumeBool();
  std::unique_ptr<float[]> storage[4];
  float* in[2];
  float* out[2];
  for (int k = 0; k < 4; ++k) {
    storage[k].reset(new float[static_cast<size_t>(frames)]);
    for (int32_t i = 0; i < frames; ++i) {
      storage[k][static_cast<size_t>(i)] =
          k < 2 ? FromBits(data.ConsumeIntegral<uint32_t>()) : kSampleMarker;
    }
  }
  in[0] = storage[0].get();
  in[1] = storage[1].get();
  out[0] = inPlace ? in[0] : storage[2].get();
  out[1] = inPlace ? in[1] : storage[3].get();
  if (replacing) {
    effect->processReplacing(effect, in, out, frames);
  } else {
    effect->process(effect, in, out, frames);
  }
  if (inPlace) {
    return;
  }
  for (int c = 0; c < 2; ++c) {
    const bool mayWrite = replacing && model.running && c < model.channels;
    if (mayWrite) {
      continue;
    }
    for (int32_t i = 0; i < frames; ++i) {
      Require(std::memcmp(&out[c][i], &kSampleMarker, sizeof(float)) == 0,
              "an output the effect must not touch was written", c);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  g_host = THostAnswers();
  if (data.ConsumeIntegralInRange<int>(0, 15) == 0) {
    g_host.version = 0;
  }
  AEffect* effect = VSTPluginMain(&HostCallback);
  if (g_host.version == 0) {
    Require(effect == nullptr, "an effect for a host that answers 0 to the version query");
    return 0;
  }
  Require(effect != nullptr, "VSTPluginMain gave no effect");
  Require(effect->magic == kEffectMagic && effect->numParams == 3 && effect->numPrograms == 16 &&
              effect->flags == 24,
          "record");
  TModel model;
  bool closed = false;
  while (!closed && data.remaining_bytes() > 0) {
    switch (data.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
      case 1:
      case 2:
        Dispatch(data, effect, model);
        break;
      case 3:
        ProcessBlock(data, effect, model);
        break;
      case 4: {
        static const intptr_t kRates[] = {0, -1, 7, 8, 15, 16, 100, 4000, 44100, 48000, 96000};
        g_host.sampleRate = data.ConsumeBool() ? kRates[data.ConsumeIntegralInRange<size_t>(0, 10)]
                                               : data.ConsumeIntegralInRange<intptr_t>(-10, 200000);
        g_host.pin = data.ConsumeIntegralInRange<intptr_t>(-1, 2);
        break;
      }
      case 5: {
        const int32_t index = ConsumeIndex(data);
        const float value = data.ConsumeBool() ? data.ConsumeProbability<float>()
                                               : FromBits(data.ConsumeIntegral<uint32_t>());
        effect->setParameter(effect, index, value);
        if (index >= 0 && index < 3) {
          model.inRange[model.program][index] = value >= 0.0f && value <= 1.0f;
        }
        break;
      }
      case 6: {
        const int32_t index = ConsumeIndex(data);
        const float value = effect->getParameter(effect, index);
        if (index >= 0 && index < 3) {
          Require(std::isnan(value) || (value >= 0.0f && value <= 1.0f), "getParameter range",
                  index);
        } else {
          Require(value == 0.0f, "getParameter of an unknown index", index);
        }
        break;
      }
      case 7: {
        // The usual host sequence in one step: rate, open, resume.
        effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
        model.running = true;
        model.channels = g_host.pin == 0 ? 2 : 1;
        break;
      }
      case 8:
        ProcessBlock(data, effect, model);
        break;
      default:
        if (data.ConsumeIntegralInRange<int>(0, 3) == 0) {
          Require(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f) == 1, "effClose");
          closed = true;
        }
        break;
    }
  }
  if (!closed) {
    if (model.running) {
      effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    }
    Require(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f) == 1, "effClose");
  }
  return 0;
}
