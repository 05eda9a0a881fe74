// SPDX-License-Identifier: MIT
#pragma once

// The CLAP binary interface, core part: versions, the entry and the plug-in factory, the
// descriptor, the host and plug-in records, the process record with its audio buffers,
// events and event lists, and the byte streams. Written from the published interface
// facts (CLAP 1.2.10, x86_64); only what an audio effect needs. Natural alignment, the
// same layout on Linux and Windows; the offsets are checked below.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define CLAP_ABI __cdecl
#else
#define CLAP_ABI
#endif

namespace clap {

using Id = uint32_t;

inline constexpr Id kInvalidId = UINT32_MAX;
inline constexpr uint32_t kNameSize = 256;  // bytes, terminator included
inline constexpr uint32_t kPathSize = 1024;
inline constexpr uint16_t kCoreEventSpace = 0;

struct Version {
  uint32_t major;
  uint32_t minor;
  uint32_t revision;
};

inline constexpr Version kVersion = {1, 2, 10};

// Any 1.x side works with any 1.y side; 0.x was the unstable series.
inline constexpr bool IsCompatible(const Version& v) { return v.major >= 1; }

struct Host;
struct Plugin;

// The exported constant `clap_entry`. init and deinit never run concurrently with any
// other call into the file; get_factory is thread-safe.
struct PluginEntry {
  Version clapVersion;
  bool(CLAP_ABI* init)(const char* pluginPath);
  void(CLAP_ABI* deinit)();
  const void*(CLAP_ABI* getFactory)(const char* factoryId);
};

inline constexpr char kPluginFactoryId[] = "clap.plugin-factory";

struct PluginDescriptor {
  Version clapVersion;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manualUrl;
  const char* supportUrl;
  const char* version;
  const char* description;
  const char* const* features;  // ended by a null pointer
};

// Every function thread-safe; create_plugin makes no host call.
struct PluginFactory {
  uint32_t(CLAP_ABI* getPluginCount)(const PluginFactory* factory);
  const PluginDescriptor*(CLAP_ABI* getPluginDescriptor)(const PluginFactory* factory,
                                                         uint32_t index);
  const Plugin*(CLAP_ABI* createPlugin)(const PluginFactory* factory, const Host* host,
                                        const char* pluginId);
};

struct Host {
  Version clapVersion;
  void* hostData;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void*(CLAP_ABI* getExtension)(const Host* host, const char* extensionId);
  void(CLAP_ABI* requestRestart)(const Host* host);
  void(CLAP_ABI* requestProcess)(const Host* host);
  void(CLAP_ABI* requestCallback)(const Host* host);
};

// Event header and the events an effect reads. Flat blobs, align 4 (8 for those with a
// pointer or a double).
struct EventHeader {
  uint32_t size;  // of the whole event, header included
  uint32_t time;  // frame offset in the block
  uint16_t spaceId;
  uint16_t type;
  uint32_t flags;
};

enum : uint16_t {
  kEventParamValue = 5,
  kEventParamMod = 6,
  kEventParamGestureBegin = 7,
  kEventParamGestureEnd = 8,
  kEventTransport = 9,
};

enum : uint32_t { kEventIsLive = 1, kEventDontRecord = 2 };

struct EventParamValue {
  EventHeader header;
  Id paramId;
  void* cookie;
  int32_t noteId;
  int16_t portIndex;
  int16_t channel;
  int16_t key;
  double value;
};

struct InputEvents {
  void* ctx;
  uint32_t(CLAP_ABI* size)(const InputEvents* list);
  const EventHeader*(CLAP_ABI* get)(const InputEvents* list, uint32_t index);
};

struct OutputEvents {
  void* ctx;
  bool(CLAP_ABI* tryPush)(const OutputEvents* list, const EventHeader* event);
};

struct AudioBuffer {
  float** data32;
  double** data64;
  uint32_t channelCount;
  uint32_t latency;
  uint64_t constantMask;
};

struct Process {
  int64_t steadyTime;
  uint32_t framesCount;
  const void* transport;
  const AudioBuffer* audioInputs;
  AudioBuffer* audioOutputs;
  uint32_t audioInputsCount;
  uint32_t audioOutputsCount;
  const InputEvents* inEvents;
  const OutputEvents* outEvents;
};

enum : int32_t {
  kProcessError = 0,
  kProcessContinue = 1,
  kProcessContinueIfNotQuiet = 2,
  kProcessTail = 3,
  kProcessSleep = 4,
};

// One per instance; the plug-in's object in pluginData.
struct Plugin {
  const PluginDescriptor* desc;
  void* pluginData;
  bool(CLAP_ABI* init)(const Plugin* plugin);
  void(CLAP_ABI* destroy)(const Plugin* plugin);
  bool(CLAP_ABI* activate)(const Plugin* plugin, double sampleRate, uint32_t minFrames,
                           uint32_t maxFrames);
  void(CLAP_ABI* deactivate)(const Plugin* plugin);
  bool(CLAP_ABI* startProcessing)(const Plugin* plugin);
  void(CLAP_ABI* stopProcessing)(const Plugin* plugin);
  void(CLAP_ABI* reset)(const Plugin* plugin);
  int32_t(CLAP_ABI* process)(const Plugin* plugin, const Process* process);
  const void*(CLAP_ABI* getExtension)(const Plugin* plugin, const char* id);
  void(CLAP_ABI* onMainThread)(const Plugin* plugin);
};

// Byte streams of the state extension. A call may move fewer bytes than asked.
struct InputStream {
  void* ctx;
  int64_t(CLAP_ABI* read)(const InputStream* stream, void* buffer,
                          uint64_t size);  // 0 end, -1 error
};

struct OutputStream {
  void* ctx;
  int64_t(CLAP_ABI* write)(const OutputStream* stream, const void* buffer,
                           uint64_t size);  // -1 error
};

static_assert(sizeof(Version) == 12);
static_assert(sizeof(PluginEntry) == 40 && offsetof(PluginEntry, init) == 16 &&
              offsetof(PluginEntry, getFactory) == 32);
static_assert(sizeof(PluginFactory) == 24 && offsetof(PluginFactory, createPlugin) == 16);
static_assert(sizeof(PluginDescriptor) == 88 && offsetof(PluginDescriptor, id) == 16 &&
              offsetof(PluginDescriptor, version) == 64 &&
              offsetof(PluginDescriptor, features) == 80);
static_assert(sizeof(Host) == 88 && offsetof(Host, hostData) == 16 &&
              offsetof(Host, getExtension) == 56 && offsetof(Host, requestCallback) == 80);
static_assert(sizeof(EventHeader) == 16 && offsetof(EventHeader, spaceId) == 8 &&
              offsetof(EventHeader, type) == 10 && offsetof(EventHeader, flags) == 12);
static_assert(sizeof(EventParamValue) == 56 && offsetof(EventParamValue, paramId) == 16 &&
              offsetof(EventParamValue, cookie) == 24 && offsetof(EventParamValue, noteId) == 32 &&
              offsetof(EventParamValue, portIndex) == 36 && offsetof(EventParamValue, key) == 40 &&
              offsetof(EventParamValue, value) == 48);
static_assert(sizeof(InputEvents) == 24 && offsetof(InputEvents, get) == 16);
static_assert(sizeof(OutputEvents) == 16 && offsetof(OutputEvents, tryPush) == 8);
static_assert(sizeof(AudioBuffer) == 32 && offsetof(AudioBuffer, channelCount) == 16 &&
              offsetof(AudioBuffer, constantMask) == 24);
static_assert(sizeof(Process) == 64 && offsetof(Process, framesCount) == 8 &&
              offsetof(Process, transport) == 16 && offsetof(Process, audioInputs) == 24 &&
              offsetof(Process, audioOutputs) == 32 && offsetof(Process, audioInputsCount) == 40 &&
              offsetof(Process, audioOutputsCount) == 44 && offsetof(Process, inEvents) == 48 &&
              offsetof(Process, outEvents) == 56);
static_assert(sizeof(Plugin) == 96 && offsetof(Plugin, init) == 16 &&
              offsetof(Plugin, process) == 72 && offsetof(Plugin, onMainThread) == 88);
static_assert(sizeof(InputStream) == 16 && sizeof(OutputStream) == 16);

}  // namespace clap
