// SPDX-License-Identifier: MIT
// A scripted VST 2 host for the tests: loads the built library by path, calls
// VSTPluginMain with a host callback whose answers the test sets, records every request
// the effect makes, and drives the effect through its record by opcode number. It reads
// the record by the byte offsets of the published layout, not through the effect's own
// header, so a layout fault shows here. Portable: only hg_dynload.h touches the system.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CInterfaceRender.h"
#include "SameBits.h"
#include "TestRng.h"
#include "hg_dynload.h"

#if defined(_WIN32)
#define HOST_CALL __cdecl
#else
#define HOST_CALL
#endif

namespace vsthost {

using hgtest::SameBits;

// Opcodes by number, as a host sends them.
enum : int32_t {
  kOpen = 0,
  kClose = 1,
  kSetProgram = 2,
  kGetProgram = 3,
  kSetProgramName = 4,
  kGetProgramName = 5,
  kGetParamLabel = 6,
  kGetParamDisplay = 7,
  kGetParamName = 8,
  kGetVu = 9,
  kSetSampleRate = 10,
  kSetBlockSize = 11,
  kMainsChanged = 12,
  kEditGetRect = 13,
  kEditOpen = 14,
  kEditClose = 15,
  kEditIdle = 19,
  kGetChunk = 23,
  kSetChunk = 24,
  kProcessEvents = 25,
  kCanBeAutomated = 26,
  kString2Parameter = 27,
  kGetNumProgramCategories = 28,
  kGetProgramNameIndexed = 29,
  kCopyProgram = 30,
  kGetPlugCategory = 35,
  kSetBlockSizeAndSampleRate = 43,
  kSetBypass = 44,
  kGetEffectName = 45,
  kGetVendorString = 47,
  kGetProductString = 48,
  kGetVendorVersion = 49,
  kCanDo = 51,
  kGetTailSize = 52,
  kGetParameterProperties = 56,
  kKeysRequired = 57,
  kGetVstVersion = 58,
};
enum : int32_t { kMasterVersion = 1, kMasterPinConnected = 4, kMasterGetSampleRate = 16 };

// Byte offsets of the effect record on x86_64.
enum : size_t {
  kOffMagic = 0,
  kOffDispatcher = 8,
  kOffProcess = 16,
  kOffSetParameter = 24,
  kOffGetParameter = 32,
  kOffNumPrograms = 40,
  kOffNumParams = 44,
  kOffNumInputs = 48,
  kOffNumOutputs = 52,
  kOffFlags = 56,
  kOffResvd1 = 64,
  kOffResvd2 = 72,
  kOffInitialDelay = 80,
  kOffRealQualities = 84,
  kOffOffQualities = 88,
  kOffIoRatio = 92,
  kOffObject = 96,
  kOffUser = 104,
  kOffUniqueId = 112,
  kOffVersion = 116,
  kOffProcessReplacing = 120,
  kOffProcessDoubleReplacing = 128,
  kOffFuture = 136,
  kRecordSize = 192,
};

using HostCallback = intptr_t(HOST_CALL*)(void* effect, int32_t opcode, int32_t index,
                                          intptr_t value, void* ptr, float opt);
using MainProc = void*(HOST_CALL*)(HostCallback host);
using DispatcherProc = intptr_t(HOST_CALL*)(void* effect, int32_t opcode, int32_t index,
                                            intptr_t value, void* ptr, float opt);
using ProcessProc = void(HOST_CALL*)(void* effect, float** inputs, float** outputs, int32_t frames);
using SetParameterProc = void(HOST_CALL*)(void* effect, int32_t index, float value);
using GetParameterProc = float(HOST_CALL*)(void* effect, int32_t index);

// The library, loaded once per test program by the shared loader (hg_dynload.h), which
// also finds the C interface; HG_LIBRARY in the environment overrides the build's path.
using hgtest::TLibrary;

struct THostRequest {
  bool withEffect;
  int32_t opcode;
  int32_t index;
  intptr_t value;
};

// What the host answers. The callback is a plain function, so one host at a time is
// the active one; requests from effects go to it.
struct TScriptedHost {
  intptr_t version = 2400;
  intptr_t sampleRate = 44100;
  intptr_t pinAnswer = 0;
  std::vector<THostRequest> requests;

  TScriptedHost() { active = this; }
  ~TScriptedHost() {
    if (active == this) {
      active = nullptr;
    }
  }
  TScriptedHost(const TScriptedHost&) = delete;
  TScriptedHost& operator=(const TScriptedHost&) = delete;

  // Answers 0 to everything but the version query.
  void AnswerNothing() {
    sampleRate = 0;
    pinAnswer = 0;
  }

  int32_t Count(int32_t opcode) const {
    int32_t n = 0;
    for (const THostRequest& r : requests) {
      n += r.opcode == opcode ? 1 : 0;
    }
    return n;
  }

  static inline TScriptedHost* active = nullptr;

  static intptr_t HOST_CALL Callback(void* effect, int32_t opcode, int32_t index, intptr_t value,
                                     void* ptr, float opt) {
    (void)ptr;
    (void)opt;
    TScriptedHost* host = active;
    if (host == nullptr) {
      return 0;
    }
    host->requests.push_back({effect != nullptr, opcode, index, value});
    switch (opcode) {
      case kMasterVersion:
        return host->version;
      case kMasterGetSampleRate:
        return host->sampleRate;
      case kMasterPinConnected:
        return host->pinAnswer;
      default:
        return 0;
    }
  }
};

// A text a request wrote into a buffer pre-filled with a marker.
struct TWrittenText {
  std::string text;  // up to the first terminator written
  int32_t bytes;     // bytes changed, counted up to the last changed one; 0 if untouched
};

inline constexpr char kMarker = '\x7e';
inline constexpr size_t kTextBufferSize = 128;

// One effect made through VSTPluginMain; closed by effClose at the end of its life.
class TPlugin {
 public:
  // The host must outlive the effect: its callback answers the effect's queries.
  explicit TPlugin(TScriptedHost& host) {
    (void)host;
    const TLibrary& library = TLibrary::Get();
    if (library.VSTPluginMain != nullptr) {
      effect_ = library.PluginMain<MainProc>()(&TScriptedHost::Callback);
    }
  }
  ~TPlugin() { Close(); }
  TPlugin(const TPlugin&) = delete;
  TPlugin& operator=(const TPlugin&) = delete;

  bool Valid() const { return effect_ != nullptr; }
  void* Record() const { return effect_; }

  intptr_t Close() {
    if (effect_ == nullptr) {
      return 0;
    }
    const intptr_t answer = Dispatch(kClose);
    effect_ = nullptr;
    return answer;
  }

  template <class T>
  T Field(size_t offset) const {
    T value;
    std::memcpy(&value, static_cast<const char*>(effect_) + offset, sizeof(T));
    return value;
  }
  int32_t Int(size_t offset) const { return Field<int32_t>(offset); }
  int32_t InitialDelay() const { return Int(kOffInitialDelay); }

  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    return Field<DispatcherProc>(kOffDispatcher)(effect_, opcode, index, value, ptr, opt);
  }
  void SetParameter(int32_t index, float value) {
    Field<SetParameterProc>(kOffSetParameter)(effect_, index, value);
  }
  float GetParameter(int32_t index) {
    return Field<GetParameterProc>(kOffGetParameter)(effect_, index);
  }
  void ProcessReplacing(float** inputs, float** outputs, int32_t frames) {
    Field<ProcessProc>(kOffProcessReplacing)(effect_, inputs, outputs, frames);
  }
  void ProcessAccumulating(float** inputs, float** outputs, int32_t frames) {
    Field<ProcessProc>(kOffProcess)(effect_, inputs, outputs, frames);
  }

  void Resume() { Dispatch(kMainsChanged, 0, 1); }
  void Suspend() { Dispatch(kMainsChanged, 0, 0); }

  // Sends a text request with a marker-filled buffer and reports what was written.
  TWrittenText Text(int32_t opcode, int32_t index = 0, intptr_t* answer = nullptr) {
    char buffer[kTextBufferSize];
    std::memset(buffer, kMarker, sizeof(buffer));
    const intptr_t result = Dispatch(opcode, index, 0, buffer);
    if (answer != nullptr) {
      *answer = result;
    }
    TWrittenText written{std::string(), 0};
    for (size_t i = 0; i < sizeof(buffer); ++i) {
      if (buffer[i] != kMarker) {
        written.bytes = static_cast<int32_t>(i + 1);
      }
    }
    if (written.bytes > 0) {
      const char* begin = buffer;
      const char* end = begin + written.bytes;
      written.text.assign(begin, std::find(begin, end, '\0'));
    }
    return written;
  }
  std::string Display(int32_t index) { return Text(kGetParamDisplay, index).text; }

 private:
  void* effect_ = nullptr;
};

// Deterministic stereo test material: tones louder than full scale with a changing
// envelope, a little noise and runs of silence, so that limiting, release and zero
// crossings of every kind occur.
inline std::vector<std::vector<float>> TestSignal(int32_t channels, int32_t frames) {
  std::vector<std::vector<float>> signal(static_cast<size_t>(channels),
                                         std::vector<float>(static_cast<size_t>(frames)));
  hgtest::TRng rng(12345u);
  for (int32_t c = 0; c < channels; ++c) {
    const double period = 37.0 + 23.0 * c;
    for (int32_t i = 0; i < frames; ++i) {
      const double noise = (rng.Unit() - 0.5) * 0.05;
      const double envelope = 0.2 + 1.8 * (0.5 + 0.5 * std::sin(i * 0.0021 + c));
      const double phase = 2.0 * 3.141592653589793 * i / period;
      double x = envelope * std::sin(phase) + noise;
      if ((i / 700) % 5 == 4) {
        x = 0.0;
      }
      signal[static_cast<size_t>(c)][static_cast<size_t>(i)] = static_cast<float>(x);
    }
  }
  return signal;
}

using Channels = std::vector<std::vector<float>>;

// Runs a signal through the effect's processReplacing in blocks of blockSize; the
// outputs start filled with `fill`, and `outputChannels` output buffers are passed.
inline Channels RenderPlugin(TPlugin& plugin, const Channels& input, int32_t blockSize,
                             int32_t outputChannels = 2, float fill = 0.0f) {
  const int32_t frames = static_cast<int32_t>(input[0].size());
  Channels output(static_cast<size_t>(outputChannels),
                  std::vector<float>(static_cast<size_t>(frames), fill));
  for (int32_t start = 0; start < frames; start += blockSize) {
    const int32_t n = frames - start < blockSize ? frames - start : blockSize;
    std::vector<float*> in;
    std::vector<float*> out;
    for (size_t c = 0; c < input.size(); ++c) {
      in.push_back(const_cast<float*>(input[c].data()) + start);
    }
    for (size_t c = 0; c < output.size(); ++c) {
      out.push_back(output[c].data() + start);
    }
    plugin.ProcessReplacing(in.data(), out.data(), n);
  }
  return output;
}

// The same signal through a bare engine of the C interface.
inline Channels RenderCapi(int32_t rate, float inputGain, float outCeiling, int32_t softnessStep,
                           const Channels& input, int32_t blockSize) {
  return hgtest::RenderCInterface(rate, input, blockSize,
                                  {{0, inputGain, outCeiling, softnessStep}});
}

// Fixture: the library must load and export the entry point.
class VstHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TLibrary& library = TLibrary::Get();
    ASSERT_EQ(library.missing, nullptr)
        << "cannot load " << library.path << ": " << library.missing << " missing";
    ASSERT_NE(library.VSTPluginMain, nullptr) << "VSTPluginMain is not exported";
  }
};

}  // namespace vsthost
