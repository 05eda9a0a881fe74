// SPDX-License-Identifier: MIT
#pragma once

// The CLAP extensions an audio effect offers (audio-ports, params, latency, state, tail)
// and the host extensions it asks for (thread-check, latency, params), with their ids,
// tables, records and flags. Written from the published interface facts (CLAP 1.2.10).

#include <cstddef>
#include <cstdint>

#include "ClapRecords.h"

namespace clap {

inline constexpr char kExtAudioPorts[] = "clap.audio-ports";
inline constexpr char kExtParams[] = "clap.params";
inline constexpr char kExtLatency[] = "clap.latency";
inline constexpr char kExtState[] = "clap.state";
inline constexpr char kExtTail[] = "clap.tail";
inline constexpr char kExtThreadCheck[] = "clap.thread-check";

inline constexpr char kPortMono[] = "mono";
inline constexpr char kPortStereo[] = "stereo";

enum : uint32_t {
  kAudioPortIsMain = 1,
  kAudioPortSupports64Bits = 2,
  kAudioPortPrefers64Bits = 4,
  kAudioPortRequiresCommonSampleSize = 8,
};

struct AudioPortInfo {
  Id id;
  char name[kNameSize];
  uint32_t flags;
  uint32_t channelCount;
  const char* portType;
  Id inPlacePair;
};

// Main thread.
struct PluginAudioPorts {
  uint32_t(CLAP_ABI* count)(const Plugin* plugin, bool isInput);
  bool(CLAP_ABI* get)(const Plugin* plugin, uint32_t index, bool isInput, AudioPortInfo* info);
};

enum : uint32_t {
  kParamIsStepped = 0x1,
  kParamIsPeriodic = 0x2,
  kParamIsHidden = 0x4,
  kParamIsReadonly = 0x8,
  kParamIsBypass = 0x10,
  kParamIsAutomatable = 0x20,
  kParamIsModulatable = 0x400,
  kParamRequiresProcess = 0x8000,
  kParamIsEnum = 0x10000,
};

struct ParamInfo {
  Id id;
  uint32_t flags;
  void* cookie;
  char name[kNameSize];
  char module[kPathSize];
  double minValue;
  double maxValue;
  double defaultValue;
};

// Main thread, except flush: on the audio thread while active, else the main thread.
struct PluginParams {
  uint32_t(CLAP_ABI* count)(const Plugin* plugin);
  bool(CLAP_ABI* getInfo)(const Plugin* plugin, uint32_t index, ParamInfo* info);
  bool(CLAP_ABI* getValue)(const Plugin* plugin, Id id, double* value);
  bool(CLAP_ABI* valueToText)(const Plugin* plugin, Id id, double value, char* display,
                              uint32_t capacity);
  bool(CLAP_ABI* textToValue)(const Plugin* plugin, Id id, const char* display, double* value);
  void(CLAP_ABI* flush)(const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

enum : uint32_t {
  kParamRescanValues = 1,
  kParamRescanText = 2,
  kParamRescanInfo = 4,
  kParamRescanAll = 8
};

// Main thread; request_flush thread-safe but not from the audio thread.
struct HostParams {
  void(CLAP_ABI* rescan)(const Host* host, uint32_t flags);
  void(CLAP_ABI* clear)(const Host* host, Id id, uint32_t flags);
  void(CLAP_ABI* requestFlush)(const Host* host);
};

// Main thread, inside activate or while active.
struct PluginLatency {
  uint32_t(CLAP_ABI* get)(const Plugin* plugin);
};

// Main thread, only from inside activate.
struct HostLatency {
  void(CLAP_ABI* changed)(const Host* host);
};

// Main thread.
struct PluginState {
  bool(CLAP_ABI* save)(const Plugin* plugin, const OutputStream* stream);
  bool(CLAP_ABI* load)(const Plugin* plugin, const InputStream* stream);
};

// Main or audio thread.
struct PluginTail {
  uint32_t(CLAP_ABI* get)(const Plugin* plugin);
};

// Thread-safe.
struct HostThreadCheck {
  bool(CLAP_ABI* isMainThread)(const Host* host);
  bool(CLAP_ABI* isAudioThread)(const Host* host);
};

static_assert(sizeof(AudioPortInfo) == 288 && offsetof(AudioPortInfo, name) == 4 &&
              offsetof(AudioPortInfo, flags) == 260 &&
              offsetof(AudioPortInfo, channelCount) == 264 &&
              offsetof(AudioPortInfo, portType) == 272 &&
              offsetof(AudioPortInfo, inPlacePair) == 280);
static_assert(sizeof(PluginAudioPorts) == 16);
static_assert(sizeof(ParamInfo) == 1320 && offsetof(ParamInfo, cookie) == 8 &&
              offsetof(ParamInfo, name) == 16 && offsetof(ParamInfo, module) == 272 &&
              offsetof(ParamInfo, minValue) == 1296 && offsetof(ParamInfo, defaultValue) == 1312);
static_assert(sizeof(PluginParams) == 48 && offsetof(PluginParams, flush) == 40);
static_assert(sizeof(HostParams) == 24);
static_assert(sizeof(PluginState) == 16 && sizeof(HostThreadCheck) == 16);

}  // namespace clap
