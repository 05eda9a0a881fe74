// SPDX-License-Identifier: MIT
// A scripted CLAP host for the tests: loads the built harrowgleam.clap by path, reads
// clap_entry, the factory, descriptors, the plug-in record and its extension tables by
// the byte offsets of the published interface (x86_64, Linux and Windows alike), never
// through the plug-in's own headers, so a layout fault shows here. It builds its own
// host record, event lists, streams and process records the same way, answers the
// plug-in's extension queries (thread-check, latency, params), and counts what the
// plug-in asks of it. Nothing here allocates once the objects exist, so the real-time
// test can drive process through it. Portable: only hg_dynload.h touches the system.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hg_dynload.h"

#if defined(_WIN32)
// Plays the host's side of the plug-in interface with raw byte records in place of shared structs.
// TModule loads the library and yields the factory, and TInstance creates a plug-in from it and
// calls its functions through pointers read at fixed offsets. In the other direction, THost, the
// event lists and the streams each store their own address in a record, and static callbacks use
// it to find the object again. These objects must therefore stay where they are, and outlive the
// plug-in's use of their records.
#define CLAP_HOST_ABI __cdecl
#else
#define CLAP_HOST_ABI
#endif

namespace claphost {

// Byte offsets and sizes of the records.
namespace off {
// Each group counts from the start of its own record, which is why values such as 0 and 8 recur.
// The offsets assume 8-byte pointers and natural alignment.
enum : size_t {
  kVersionSize = 12,
  kEntryInit = 16,
  kEntryDeinit = 24,
  kEntryGetFactory = 32,
  kFactoryCount = 0,
  kFactoryDescriptor = 8,
  kFactoryCreate = 16,
  kDescId = 16,
  kDescName = 24,
  kDescVendor = 32,
  kDescUrl = 40,
  kDescManualUrl = 48,
  kDescSupportUrl = 56,
  kDescVersion = 64,
  kDescDescription = 72,
  kDescFeatures = 80,
  kHostData = 16,
  kHostName = 24,
  kHostVendor = 32,
  kHostUrl = 40,
  kHostVersion = 48,
  kHostGetExtension = 56,
  kHostRequestRestart = 64,
  kHostRequestProcess = 72,
  kHostRequestCallback = 80,
  kHostSize = 88,
  kPluginDesc = 0,
  kPluginData = 8,
  kPluginInit = 16,
  kPluginDestroy = 24,
  kPluginActivate = 32,
  kPluginDeactivate = 40,
  kPluginStart = 48,
  kPluginStop = 56,
  kPluginReset = 64,
  kPluginProcess = 72,
  kPluginGetExtension = 80,
  kPluginOnMainThread = 88,
  kProcSteadyTime = 0,
  kProcFrames = 8,
  kProcTransport = 16,
  kProcInputs = 24,
  kProcOutputs = 32,
  kProcInputsCount = 40,
  kProcOutputsCount = 44,
  kProcInEvents = 48,
  kProcOutEvents = 56,
  kProcSize = 64,
  kBufData32 = 0,
  kBufData64 = 8,
  kBufChannels = 16,
  kBufLatency = 20,
  kBufConstantMask = 24,
  kBufSize = 32,
  kEvSize = 0,
  kEvTime = 4,
  kEvSpace = 8,
  kEvType = 10,
  kEvFlags = 12,
  kParamEvId = 16,
  kParamEvCookie = 24,
  kParamEvNote = 32,
  kParamEvPort = 36,
  kParamEvChannel = 38,
  kParamEvKey = 40,
  kParamEvValue = 48,
  kParamEvSize = 56,
  kGestureEvId = 16,
  // Not a multiple of 8, so an event list pads this event to 24 bytes in storage while the event
  // itself still states 20.
  kGestureEvSize = 20,
  kListCtx = 0,
  kInListSize = 8,
  kInListGet = 16,
  kInListRecord = 24,
  kOutListTryPush = 8,
  kOutListRecord = 16,
  kStreamCtx = 0,
  kStreamFunction = 8,
  kStreamRecord = 16,
  kPortId = 0,
  kPortName = 4,
  kPortFlags = 260,
  kPortChannels = 264,
  // The channel count ends at 268, and the pointer that follows needs 8-byte alignment, hence 272.
  kPortType = 272,
  kPortInPlacePair = 280,
  kPortSize = 288,
  kInfoId = 0,
  kInfoFlags = 4,
  kInfoCookie = 8,
  kInfoName = 16,
  kInfoModule = 272,
  // The module text starts at 272 and takes kPathSize bytes: 272 + 1024 = 1296.
  kInfoMin = 1296,
  kInfoMax = 1304,
  kInfoDefault = 1312,
  kInfoSize = 1320,
  kParamsCount = 0,
  kParamsGetInfo = 8,
  kParamsGetValue = 16,
  kParamsValueToText = 24,
  kParamsTextToValue = 32,
  kParamsFlush = 40,
  kPortsCount = 0,
  kPortsGet = 8,
  kStateSave = 0,
  kStateLoad = 8,
};
}  // namespace off

// Has to agree with the offsets above: a port's name runs from 4 to 260, and a parameter's from 16
// to 272.
inline constexpr uint32_t kNameSize = 256;
inline constexpr uint32_t kPathSize = 1024;
inline constexpr uint32_t kInvalidId = 0xFFFFFFFFu;
enum : int32_t { kError = 0, kContinue = 1, kContinueIfNotQuiet = 2, kTail = 3, kSleep = 4 };
enum : uint16_t { kParamValue = 5, kParamMod = 6, kGestureBegin = 7, kGestureEnd = 8 };
enum : uint32_t { kPortIsMain = 1 };
enum : uint32_t { kStepped = 0x1, kAutomatable = 0x20 };
enum : uint32_t { kRescanValues = 1 };

// Copies the bytes out, so neither alignment nor aliasing rules are broken whatever the record
// really is. Nothing checks T against the field: its width must match what is stored there, and it
// must be a trivially copyable type.
template <class T>
T Get(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof(T));
  return value;
}
// T also fixes how many bytes are written. Where the argument's own type differs from the field's,
// callers name T, as in Put<uint32_t>(..., 0) or Put<double**>(..., nullptr). A string literal
// decays to a pointer, so its address is stored and not its characters.
template <class T>
void Put(void* base, size_t offset, T value) {
  std::memcpy(static_cast<unsigned char*>(base) + offset, &value, sizeof(T));
}
// Follows a pointer held in the record; texts stored inline, such as port names, are read
// differently. Null becomes a visible word, so a comparison fails with a readable message and no
// crash.
inline std::string Text(const void* base, size_t offset) {
  const char* p = Get<const char*>(base, offset);
  return p != nullptr ? std::string(p) : std::string("<null>");
}

// An 8-aligned record of N bytes, zero-filled.
template <size_t N>
struct TRecord {
  // The other side reads pointers and doubles straight from these bytes, so the array needs their
  // alignment, which a plain byte array would not promise.
  alignas(8) unsigned char bytes[N] = {};
  void* data() { return bytes; }
  const void* data() const { return bytes; }
};

struct TVersion {
  uint32_t major, minor, revision;
};
inline TVersion VersionAt(const void* base) {
  return {Get<uint32_t>(base, 0), Get<uint32_t>(base, 4), Get<uint32_t>(base, 8)};
}

// The functions of the interface, by signature.
using EntryInitFn = bool(CLAP_HOST_ABI*)(const char*);
using EntryDeinitFn = void(CLAP_HOST_ABI*)();
using EntryGetFactoryFn = const void*(CLAP_HOST_ABI*)(const char*);
using FactoryCountFn = uint32_t(CLAP_HOST_ABI*)(const void*);
using FactoryDescriptorFn = const void*(CLAP_HOST_ABI*)(const void*, uint32_t);
using FactoryCreateFn = const void*(CLAP_HOST_ABI*)(const void*, const void*, const char*);
using PluginBoolFn = bool(CLAP_HOST_ABI*)(const void*);
using PluginVoidFn = void(CLAP_HOST_ABI*)(const void*);
using PluginActivateFn = bool(CLAP_HOST_ABI*)(const void*, double, uint32_t, uint32_t);
using PluginProcessFn = int32_t(CLAP_HOST_ABI*)(const void*, const void*);
using PluginGetExtensionFn = const void*(CLAP_HOST_ABI*)(const void*, const char*);
using PortsCountFn = uint32_t(CLAP_HOST_ABI*)(const void*, bool);
using PortsGetFn = bool(CLAP_HOST_ABI*)(const void*, uint32_t, bool, void*);
using ParamsCountFn = uint32_t(CLAP_HOST_ABI*)(const void*);
using ParamsGetInfoFn = bool(CLAP_HOST_ABI*)(const void*, uint32_t, void*);
using ParamsGetValueFn = bool(CLAP_HOST_ABI*)(const void*, uint32_t, double*);
using ParamsValueToTextFn = bool(CLAP_HOST_ABI*)(const void*, uint32_t, double, char*, uint32_t);
using ParamsTextToValueFn = bool(CLAP_HOST_ABI*)(const void*, uint32_t, const char*, double*);
using ParamsFlushFn = void(CLAP_HOST_ABI*)(const void*, const void*, const void*);
using U32GetFn = uint32_t(CLAP_HOST_ABI*)(const void*);
using StateFn = bool(CLAP_HOST_ABI*)(const void*, const void*);
using ListSizeFn = uint32_t(CLAP_HOST_ABI*)(const void*);
using ListGetFn = const void*(CLAP_HOST_ABI*)(const void*, uint32_t);
using TryPushFn = bool(CLAP_HOST_ABI*)(const void*, const void*);
using ReadFn = int64_t(CLAP_HOST_ABI*)(const void*, void*, uint64_t);
using WriteFn = int64_t(CLAP_HOST_ABI*)(const void*, const void*, uint64_t);

// The plug-in file loaded by path, and its entry record. Get() is the one of the test
// programs: HG_CLAP_PATH, or HG_CLAP in the environment.
struct TModule {
  std::string path;
  hg_library handle = nullptr;
  const void* entry = nullptr;

  // Either step can fail and leave entry null, so callers test entry before they use the functions
  // below. The path is kept because Init hands it to the plug-in. Nothing here closes the library,
  // so pointers read from it stay usable.
  explicit TModule(std::string file) : path(std::move(file)) {
    handle = hg_library_open(path.c_str());
    if (handle != nullptr) {
      entry = hg_library_symbol(handle, "clap_entry");
    }
  }
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;

#ifdef HG_CLAP_PATH
  // The module is loaded on the first call and shared from then on. HG_CLAP is therefore read
  // once, and a change to it later in the same program has no effect.
  static TModule& Get() {
    static TModule module(std::getenv("HG_CLAP") != nullptr ? std::getenv("HG_CLAP")
                                                            : HG_CLAP_PATH);
    return module;
  }
#endif
  bool Init() const { return Fn<EntryInitFn>(off::kEntryInit)(path.c_str()); }
  void Deinit() const { Fn<EntryDeinitFn>(off::kEntryDeinit)(); }
  const void* Factory(const char* id) const {
    return Fn<EntryGetFactoryFn>(off::kEntryGetFactory)(id);
  }
  const void* PluginFactory() const { return Factory("clap.plugin-factory"); }

 private:
  // Reads a function pointer from the entry record, which must not be null. The namespace is
  // spelled out inside because the static member Get would otherwise hide the template.
  template <class T>
  T Fn(size_t offset) const {
    return claphost::Get<T>(entry, offset);
  }
};

// What a host thread-check answers.
enum class Answer { kYes, kNo, kByThread };

// The host record and the host extensions, with what the plug-in asked of them.
class THost {
 public:
  Answer mainThread = Answer::kByThread;  // by thread: the thread that made the host
  Answer audioThread = Answer::kYes;      // by thread: the thread named by SetAudioThread
  // These switches are looked at on every query, so clearing one affects the queries that follow
  // and takes back no table already handed out.
  bool offerThreadCheck = true;
  bool offerLatency = true;
  bool offerParams = true;
  // The counters are atomic because the plug-in may call back from a thread other than the one
  // that reads them.
  std::atomic<int32_t> latencyChanged{0};
  std::atomic<int32_t> latencyChangedWhileNotActivating{0};
  std::atomic<int32_t> paramsRescans{0};
  std::atomic<int32_t> extensionQueries{0};
  std::atomic<int32_t> otherRequests{0};
  bool activating = false;  // set by the tests around activate

  // The thread that constructs the host becomes its main thread for by-thread answers, until
  // SetMainThread names another.
  THost() : mainId_(std::this_thread::get_id()) {
    SetVersion(1, 2, 10);
    // The callbacks are static and receive the record alone; this pointer leads them back to the
    // object. A copied host would carry the address of the original, so copying is disabled.
    Put(record_.data(), off::kHostData, static_cast<void*>(this));
    Put(record_.data(), off::kHostName, "hg test host");
    Put(record_.data(), off::kHostVendor, "");
    Put(record_.data(), off::kHostUrl, "");
    Put(record_.data(), off::kHostVersion, "1.0");
    Put(record_.data(), off::kHostGetExtension, &GetExtension);
    // The three request functions share one callback and one counter, so a test can tell that
    // something was asked but not which of them it was.
    Put(record_.data(), off::kHostRequestRestart, &Request);
    Put(record_.data(), off::kHostRequestProcess, &Request);
    Put(record_.data(), off::kHostRequestCallback, &Request);
    Put(threadCheck_.data(), 0, &IsMainThread);
    Put(threadCheck_.data(), 8, &IsAudioThread);
    Put(latency_.data(), 0, &LatencyChanged);
    Put(params_.data(), 0, &ParamsRescan);
    Put(params_.data(), 8, &ParamsClear);
    Put(params_.data(), 16, &ParamsRequestFlush);
  }
  THost(const THost&) = delete;
  THost& operator=(const THost&) = delete;

  void SetVersion(uint32_t major, uint32_t minor, uint32_t revision) {
    Put(record_.data(), 0, major);
    Put(record_.data(), 4, minor);
    Put(record_.data(), 8, revision);
  }
  // Until this is called audioId_ is the id of no thread, so a by-thread answer to the audio check
  // is no on every thread.
  void SetAudioThread(std::thread::id id) { audioId_ = id; }
  void SetMainThread(std::thread::id id) { mainId_ = id; }
  // Points into the host itself, so the host has to outlive each instance created with it. The
  // tests declare it first, and destruction runs in reverse order.
  const void* Data() const { return record_.data(); }

 private:
  static THost& Of(const void* host) { return *Get<THost*>(host, off::kHostData); }
  // The thread id matters only for kByThread; kYes and kNo give the same answer wherever the call
  // comes from.
  static bool Says(Answer answer, std::thread::id id) {
    return answer == Answer::kYes ||
           (answer == Answer::kByThread && std::this_thread::get_id() == id);
  }
  // Counts each query, including those answered with null because an extension is unknown or
  // switched off. The id goes to strcmp and must not be null.
  static const void* CLAP_HOST_ABI GetExtension(const void* host, const char* id) {
    THost& self = Of(host);
    self.extensionQueries.fetch_add(1);
    if (self.offerThreadCheck && std::strcmp(id, "clap.thread-check") == 0) {
      return self.threadCheck_.data();
    }
    if (self.offerLatency && std::strcmp(id, "clap.latency") == 0) {
      return self.latency_.data();
    }
    if (self.offerParams && std::strcmp(id, "clap.params") == 0) {
      return self.params_.data();
    }
    return nullptr;
  }
  static void CLAP_HOST_ABI Request(const void* host) { Of(host).otherRequests.fetch_add(1); }
  static bool CLAP_HOST_ABI IsMainThread(const void* host) {
    return Says(Of(host).mainThread, Of(host).mainId_);
  }
  static bool CLAP_HOST_ABI IsAudioThread(const void* host) {
    return Says(Of(host).audioThread, Of(host).audioId_);
  }
  // The first counter takes each announcement, and the second takes those that arrive outside
  // TInstance::Activate, so a well-behaved plug-in leaves the second at zero.
  static void CLAP_HOST_ABI LatencyChanged(const void* host) {
    THost& self = Of(host);
    self.latencyChanged.fetch_add(1);
    if (!self.activating) {
      self.latencyChangedWhileNotActivating.fetch_add(1);
    }
  }
  static void CLAP_HOST_ABI ParamsRescan(const void* host, uint32_t flags) {
    (void)flags;
    Of(host).paramsRescans.fetch_add(1);
  }
  static void CLAP_HOST_ABI ParamsClear(const void* host, uint32_t, uint32_t) {
    Of(host).otherRequests.fetch_add(1);
  }
  static void CLAP_HOST_ABI ParamsRequestFlush(const void* host) {
    Of(host).otherRequests.fetch_add(1);
  }

  TRecord<off::kHostSize> record_;
  TRecord<16> threadCheck_;
  TRecord<8> latency_;
  // Three function pointers of 8 bytes each, filled at 0, 8 and 16 by the constructor.
  TRecord<24> params_;
  std::thread::id mainId_;
  std::thread::id audioId_;
};

// An input event list: parameter value events and any other blobs, in the order added.
class TEventList {
 public:
  TEventList() {
    Put(record_.data(), off::kListCtx, static_cast<void*>(this));
    Put(record_.data(), off::kInListSize, &Size);
    Put(record_.data(), off::kInListGet, &At);
    // Room for 512 bytes, which is nine parameter events of 56 bytes. Further events make the
    // storage grow, which allocates and may move it.
    storage_.reserve(64 * 8);
  }
  TEventList(const TEventList&) = delete;
  TEventList& operator=(const TEventList&) = delete;

  // Events are kept in the order added and are not sorted, so callers add them by rising time.
  // Space and type can be set to values the plug-in should ignore, while the rest of the record
  // stays well formed.
  void AddParam(uint32_t time, uint32_t id, double value, uint16_t space = 0,
                uint16_t type = kParamValue) {
    TRecord<off::kParamEvSize> ev;
    // Types are named on each of these lines because the literals and constants have other widths
    // than the fields; a size_t written here would run over the time field.
    Put<uint32_t>(ev.data(), off::kEvSize, off::kParamEvSize);
    Put<uint32_t>(ev.data(), off::kEvTime, time);
    Put<uint16_t>(ev.data(), off::kEvSpace, space);
    Put<uint16_t>(ev.data(), off::kEvType, type);
    Put<uint32_t>(ev.data(), off::kEvFlags, 0);
    Put<uint32_t>(ev.data(), off::kParamEvId, id);
    Put<void*>(ev.data(), off::kParamEvCookie, nullptr);
    // In this interface -1 in the note, port, channel and key fields means "any", so the event
    // addresses the parameter as a whole.
    Put<int32_t>(ev.data(), off::kParamEvNote, -1);
    Put<int16_t>(ev.data(), off::kParamEvPort, -1);
    Put<int16_t>(ev.data(), off::kParamEvChannel, -1);
    Put<int16_t>(ev.data(), off::kParamEvKey, -1);
    Put<double>(ev.data(), off::kParamEvValue, value);
    AddRaw(ev.bytes, off::kParamEvSize);
  }
  // Space and flags are left at the record's zero fill. The record has 24 bytes, but only the 20
  // that make up the event are passed on.
  void AddGesture(uint32_t time, uint32_t id, bool begin) {
    TRecord<24> ev;
    Put<uint32_t>(ev.data(), off::kEvSize, off::kGestureEvSize);
    Put<uint32_t>(ev.data(), off::kEvTime, time);
    Put<uint16_t>(ev.data(), off::kEvType, begin ? kGestureBegin : kGestureEnd);
    Put<uint32_t>(ev.data(), off::kGestureEvId, id);
    AddRaw(ev.bytes, off::kGestureEvSize);
  }
  // A blob as given; each starts 8-aligned in the list's storage.
  void AddRaw(const void* bytes, size_t size) {
    const size_t at = storage_.size();
    // Rounds up to a multiple of 8, so 20 becomes 24 and 56 stays 56. An empty blob still takes 8
    // bytes, which gives the next one an offset of its own.
    const size_t padded = (size + 7) / 8 * 8;
    storage_.resize(at + (padded == 0 ? 8 : padded), 0);
    std::memcpy(storage_.data() + at, bytes, size);
    // An offset is stored and not a pointer, because a later resize may move the bytes. For the
    // same reason an event pointer obtained by the plug-in holds only until the list is changed.
    offsets_.push_back(at);
  }
  // Makes get(index) answer null for that index.
  void NullAt(int32_t index) { nullAt_ = index; }
  // Also undoes NullAt. The vectors keep their capacity, so refilling the list to the same size
  // does not allocate.
  void Clear() {
    storage_.clear();
    offsets_.clear();
    nullAt_ = -1;
  }
  size_t Count() const { return offsets_.size(); }
  const void* Data() const { return record_.data(); }

 private:
  static const TEventList& Of(const void* list) { return *Get<TEventList*>(list, off::kListCtx); }
  // Includes the index set by NullAt, so the plug-in meets the null entry within the range it was
  // told.
  static uint32_t CLAP_HOST_ABI Size(const void* list) {
    return static_cast<uint32_t>(Of(list).offsets_.size());
  }
  static const void* CLAP_HOST_ABI At(const void* list, uint32_t index) {
    const TEventList& self = Of(list);
    // The range check comes first, so an index past the end gives null whatever nullAt_ holds.
    if (index >= self.offsets_.size() || static_cast<int32_t>(index) == self.nullAt_) {
      return nullptr;
    }
    return self.storage_.data() + self.offsets_[index];
  }
  struct alignas(8) TChunk {
    unsigned char b[8];
  };
  // Bytes kept 8-aligned: a vector of 8-byte chunks viewed as bytes.
  struct TAlignedBytes {
    std::vector<TChunk> chunks;
    size_t bytes = 0;
    void reserve(size_t n) { chunks.reserve((n + 7) / 8); }
    void clear() {
      chunks.clear();
      bytes = 0;
    }
    size_t size() const { return bytes; }
    // The unnamed second parameter gives the call the look of vector::resize and is ignored; new
    // chunks are zeroed by TChunk{}. The byte count is kept as asked, while the storage is rounded
    // up to whole chunks.
    void resize(size_t n, int) {
      chunks.resize((n + 7) / 8, TChunk{});
      bytes = n;
    }
    // Calling front() on an empty vector is undefined, so an empty list answers null.
    unsigned char* data() { return chunks.empty() ? nullptr : chunks.front().b; }
    const unsigned char* data() const { return chunks.empty() ? nullptr : chunks.front().b; }
  };
  TRecord<off::kInListRecord> record_;
  TAlignedBytes storage_;
  std::vector<size_t> offsets_;
  int32_t nullAt_ = -1;
};

// An output event list that takes and counts every event.
class TOutputList {
 public:
  std::atomic<int32_t> pushed{0};
  TOutputList() {
    Put(record_.data(), off::kListCtx, static_cast<void*>(this));
    Put(record_.data(), off::kOutListTryPush, &TryPush);
  }
  const void* Data() const { return record_.data(); }

 private:
  // The event is not looked at, and the list is never full.
  static bool CLAP_HOST_ABI TryPush(const void* list, const void*) {
    Get<TOutputList*>(list, off::kListCtx)->pushed.fetch_add(1);
    return true;
  }
  TRecord<off::kOutListRecord> record_;
};

// A stream the plug-in writes into: at most `chunk` bytes taken a call; failAfter calls
// succeed, then every call answers `failure` (-1 or 0).
class TOutStream {
 public:
  std::vector<uint8_t> bytes;
  uint64_t chunk = UINT64_MAX;
  // Negative means that the stream never fails; 0 makes the very first call fail.
  int32_t failAfter = -1;
  int64_t failure = -1;
  int32_t calls = 0;
  TOutStream() {
    Put(record_.data(), off::kStreamCtx, static_cast<void*>(this));
    Put(record_.data(), off::kStreamFunction, &Write);
  }
  // Writing works through a const stream, since Write takes the non-const object pointer out of
  // the record. That is why Save can accept a const reference.
  const void* Data() const { return record_.data(); }

 private:
  static int64_t CLAP_HOST_ABI Write(const void* stream, const void* buffer, uint64_t size) {
    TOutStream& self = *Get<TOutStream*>(stream, off::kStreamCtx);
    // Tested before any byte is taken, so a failing call adds nothing. With failAfter 3 and chunk
    // 4, three calls take up to 12 bytes and the fourth returns failure.
    if (self.failAfter >= 0 && self.calls >= self.failAfter) {
      ++self.calls;
      return self.failure;
    }
    ++self.calls;
    // May be less than was offered. The return value tells the plug-in how much was taken, and it
    // has to call again with the rest.
    const uint64_t n = size < self.chunk ? size : self.chunk;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    self.bytes.insert(self.bytes.end(), p, p + n);
    return static_cast<int64_t>(n);
  }
  TRecord<off::kStreamRecord> record_;
};

// A stream the plug-in reads from: at most `chunk` bytes a call; after failAfter calls
// every call answers -1.
class TInStream {
 public:
  std::vector<uint8_t> bytes;
  uint64_t chunk = UINT64_MAX;
  int32_t failAfter = -1;
  int32_t calls = 0;
  // Never rewound here, so a second load from the same stream goes on where the first one stopped.
  size_t position = 0;
  explicit TInStream(std::vector<uint8_t> data = {}) : bytes(std::move(data)) {
    Put(record_.data(), off::kStreamCtx, static_cast<void*>(this));
    Put(record_.data(), off::kStreamFunction, &Read);
  }
  const void* Data() const { return record_.data(); }

 private:
  static int64_t CLAP_HOST_ABI Read(const void* stream, void* buffer, uint64_t size) {
    TInStream& self = *Get<TInStream*>(stream, off::kStreamCtx);
    if (self.failAfter >= 0 && self.calls >= self.failAfter) {
      ++self.calls;
      return -1;
    }
    ++self.calls;
    // What is left, then cut to the caller's size and to chunk. With 36 bytes and chunk 5, a
    // reader asking for at least 5 each time gets seven reads of 5, one of 1, and then 0, which
    // marks the end.
    uint64_t n = self.bytes.size() - self.position;
    n = n < size ? n : size;
    n = n < self.chunk ? n : self.chunk;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n > 0) {
      std::memcpy(buffer, self.bytes.data() + self.position, static_cast<size_t>(n));
    }
    self.position += static_cast<size_t>(n);
    return static_cast<int64_t>(n);
  }
  TRecord<off::kStreamRecord> record_;
};

struct TPortInfo {
  uint32_t id;
  std::string name;
  bool nameTerminated;
  uint32_t flags;
  uint32_t channelCount;
  std::string portType;
  uint32_t inPlacePair;
};

struct TParamInfo {
  uint32_t id;
  uint32_t flags;
  const void* cookie;
  std::string name;
  std::string module;
  double minValue, maxValue, defaultValue;
};

// One audio call's records: the process record, one input and one output buffer of up
// to kMaxChannels channels. Filled anew by every Run, allocation-free.
class TProcessCall {
 public:
  static constexpr uint32_t kMaxChannels = 8;
  // Copied into the input record by Prepare, so it has to be set before that call to count.
  uint64_t inputMask = 0;
  TRecord<off::kProcSize> record;
  TRecord<off::kBufSize> input;
  TRecord<off::kBufSize> output;

  // frames of channels channels from in to out (which may be the same memory), with the
  // events (or none). The output's constant mask is preset to all ones to show that
  // the plug-in writes it.
  const void* Prepare(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
                      const TEventList* events, int64_t steadyTime,
                      const TOutputList* outEvents = nullptr) {
    // Only the pointers are copied, so the caller's sample buffers must live through the process
    // call. Channels should not exceed kMaxChannels, since these arrays have no entries beyond
    // that.
    for (uint32_t c = 0; c < channels && c < kMaxChannels; ++c) {
      in_[c] = const_cast<float*>(in[c]);
      out_[c] = out[c];
    }
    // The buffer records point at members of this object, and the process record points at the
    // buffer records. What Prepare returns is therefore good while the object exists and until the
    // next Prepare.
    Put<float**>(input.data(), off::kBufData32, in_);
    Put<double**>(input.data(), off::kBufData64, nullptr);
    Put<uint32_t>(input.data(), off::kBufChannels, channels);
    Put<uint32_t>(input.data(), off::kBufLatency, 0);
    Put<uint64_t>(input.data(), off::kBufConstantMask, inputMask);
    Put<float**>(output.data(), off::kBufData32, out_);
    // No 64-bit buffers are offered, so the 32-bit pointer is the only way to the samples.
    Put<double**>(output.data(), off::kBufData64, nullptr);
    Put<uint32_t>(output.data(), off::kBufChannels, channels);
    Put<uint32_t>(output.data(), off::kBufLatency, 0);
    Put<uint64_t>(output.data(), off::kBufConstantMask, ~0ull);
    Put<int64_t>(record.data(), off::kProcSteadyTime, steadyTime);
    Put<uint32_t>(record.data(), off::kProcFrames, frames);
    Put<const void*>(record.data(), off::kProcTransport, nullptr);
    Put<const void*>(record.data(), off::kProcInputs, input.data());
    Put<void*>(record.data(), off::kProcOutputs, output.data());
    Put<uint32_t>(record.data(), off::kProcInputsCount, 1);
    Put<uint32_t>(record.data(), off::kProcOutputsCount, 1);
    Put<const void*>(record.data(), off::kProcInEvents,
                     events != nullptr ? events->Data() : nullptr);
    Put<const void*>(record.data(), off::kProcOutEvents,
                     outEvents != nullptr ? outEvents->Data() : nullptr);
    return record.data();
  }
  uint64_t OutputMask() const { return Get<uint64_t>(output.data(), off::kBufConstantMask); }

 private:
  float* in_[kMaxChannels] = {};
  float* out_[kMaxChannels] = {};
};

// One plug-in instance, driven through its record and extension tables.
class TInstance {
 public:
  // Null record when the factory refused.
  TInstance(const void* factory, THost& host, const char* id) : host_(host) {
    if (factory != nullptr) {
      // The factory function takes its own record as first argument. Creation alone does not
      // initialise: Init has to follow before the extension calls can be used.
      plugin_ = Get<FactoryCreateFn>(factory, off::kFactoryCreate)(factory, host.Data(), id);
    }
  }
  ~TInstance() { Destroy(); }
  TInstance(const TInstance&) = delete;
  TInstance& operator=(const TInstance&) = delete;

  bool Valid() const { return plugin_ != nullptr; }
  const void* Plugin() const { return plugin_; }
  const void* Descriptor() const { return Get<const void*>(plugin_, off::kPluginDesc); }

  bool Init() {
    const bool ok = Get<PluginBoolFn>(plugin_, off::kPluginInit)(plugin_);
    // The tables are fetched once, after a successful init. The port, parameter, latency, tail and
    // state calls below read through these pointers without a check, so they need Init to have
    // succeeded and the table to exist; HasExtensions tells whether all five do.
    if (ok) {
      ports_ = Extension("clap.audio-ports");
      params_ = Extension("clap.params");
      latency_ = Extension("clap.latency");
      state_ = Extension("clap.state");
      tail_ = Extension("clap.tail");
    }
    return ok;
  }
  void Destroy() {
    if (plugin_ != nullptr) {
      Get<PluginVoidFn>(plugin_, off::kPluginDestroy)(plugin_);
      // Makes a second call harmless, so a test may destroy the instance early and leave the
      // destructor nothing to do.
      plugin_ = nullptr;
    }
  }
  bool Activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
    // Lets the host tell an announcement made inside activate from one made at any other time. It
    // is cleared whether or not activate succeeds.
    host_.activating = true;
    const bool ok =
        Get<PluginActivateFn>(plugin_, off::kPluginActivate)(plugin_, rate, minFrames, maxFrames);
    host_.activating = false;
    return ok;
  }
  void Deactivate() { Get<PluginVoidFn>(plugin_, off::kPluginDeactivate)(plugin_); }
  bool StartProcessing() { return Get<PluginBoolFn>(plugin_, off::kPluginStart)(plugin_); }
  void StopProcessing() { Get<PluginVoidFn>(plugin_, off::kPluginStop)(plugin_); }
  void Reset() { Get<PluginVoidFn>(plugin_, off::kPluginReset)(plugin_); }
  int32_t Process(const void* processRecord) {
    return Get<PluginProcessFn>(plugin_, off::kPluginProcess)(plugin_, processRecord);
  }
  void OnMainThread() { Get<PluginVoidFn>(plugin_, off::kPluginOnMainThread)(plugin_); }
  const void* Extension(const char* id) const {
    return Get<PluginGetExtensionFn>(plugin_, off::kPluginGetExtension)(plugin_, id);
  }
  // The stereo or mono run in one call: frames from in to out.
  int32_t Run(const float* const* in, float* const* out, uint32_t channels, uint32_t frames,
              const TEventList* events = nullptr, int64_t steadyTime = -1) {
    // Reuses the one call_ member, so running allocates nothing on this side, and LastOutputMask
    // refers to the latest Run. After a refused call that mask is still all ones unless the
    // plug-in wrote it.
    return Process(call_.Prepare(in, out, channels, frames, events, steadyTime));
  }
  uint64_t LastOutputMask() const { return call_.OutputMask(); }

  bool HasExtensions() const {
    return ports_ != nullptr && params_ != nullptr && latency_ != nullptr && state_ != nullptr &&
           tail_ != nullptr;
  }
  uint32_t PortCount(bool isInput) const {
    return Get<PortsCountFn>(ports_, off::kPortsCount)(plugin_, isInput);
  }
  bool Port(uint32_t index, bool isInput, TPortInfo* info) const {
    // Eight bytes more than the record, so a write just past its end lands in memory owned here.
    TRecord<off::kPortSize + 8> raw;
    // A non-zero fill keeps a forgotten field from passing as 0 and a missing terminator from
    // being supplied by chance.
    std::memset(raw.bytes, 0x7e, sizeof raw.bytes);
    if (!Get<PortsGetFn>(ports_, off::kPortsGet)(plugin_, index, isInput, raw.data())) {
      return false;
    }
    const char* name = reinterpret_cast<const char*>(raw.bytes + off::kPortName);
    info->nameTerminated = std::memchr(name, '\0', kNameSize) != nullptr;
    info->id = Get<uint32_t>(raw.data(), off::kPortId);
    // Built from the text only if a terminator was found within kNameSize; otherwise the string
    // constructor could read on past the field.
    info->name = info->nameTerminated ? std::string(name) : std::string();
    info->flags = Get<uint32_t>(raw.data(), off::kPortFlags);
    info->channelCount = Get<uint32_t>(raw.data(), off::kPortChannels);
    info->portType = Text(raw.data(), off::kPortType);
    info->inPlacePair = Get<uint32_t>(raw.data(), off::kPortInPlacePair);
    // This check comes last, so info has been filled even when the answer is false.
    return raw.bytes[off::kPortSize] == 0x7e;  // nothing written past the record
  }
  uint32_t ParamCount() const { return Get<ParamsCountFn>(params_, off::kParamsCount)(plugin_); }
  bool Param(uint32_t index, TParamInfo* info) const {
    TRecord<off::kInfoSize + 8> raw;
    std::memset(raw.bytes, 0x7e, sizeof raw.bytes);
    if (!Get<ParamsGetInfoFn>(params_, off::kParamsGetInfo)(plugin_, index, raw.data())) {
      return false;
    }
    const char* name = reinterpret_cast<const char*>(raw.bytes + off::kInfoName);
    const char* module = reinterpret_cast<const char*>(raw.bytes + off::kInfoModule);
    // Unlike in Port, all checks come before the copy, so on false info is left as it was. Byte
    // kInfoSize is the first one past the record and must still hold the fill.
    if (std::memchr(name, '\0', kNameSize) == nullptr ||
        std::memchr(module, '\0', kPathSize) == nullptr || raw.bytes[off::kInfoSize] != 0x7e) {
      return false;
    }
    info->id = Get<uint32_t>(raw.data(), off::kInfoId);
    info->flags = Get<uint32_t>(raw.data(), off::kInfoFlags);
    info->cookie = Get<const void*>(raw.data(), off::kInfoCookie);
    info->name = name;
    info->module = module;
    info->minValue = Get<double>(raw.data(), off::kInfoMin);
    info->maxValue = Get<double>(raw.data(), off::kInfoMax);
    info->defaultValue = Get<double>(raw.data(), off::kInfoDefault);
    return true;
  }
  bool Value(uint32_t id, double* value) const {
    return Get<ParamsGetValueFn>(params_, off::kParamsGetValue)(plugin_, id, value);
  }
  double Value(uint32_t id) const {
    // Lies outside the range of every parameter the tests expect, so a refused read shows up as a
    // wrong value although the result of the call is dropped here.
    double v = -999.0;
    Value(id, &v);
    return v;
  }
  bool ValueToText(uint32_t id, double value, char* text, uint32_t capacity) const {
    return Get<ParamsValueToTextFn>(params_, off::kParamsValueToText)(plugin_, id, value, text,
                                                                      capacity);
  }
  bool TextToValue(uint32_t id, const char* text, double* value) const {
    return Get<ParamsTextToValueFn>(params_, off::kParamsTextToValue)(plugin_, id, text, value);
  }
  void Flush(const TEventList* in, const TOutputList* out = nullptr) {
    // A null list is passed on as null, which lets a test flush with no events at all.
    Get<ParamsFlushFn>(params_, off::kParamsFlush)(plugin_, in != nullptr ? in->Data() : nullptr,
                                                   out != nullptr ? out->Data() : nullptr);
  }
  uint32_t Latency() const { return Get<U32GetFn>(latency_, 0)(plugin_); }
  uint32_t Tail() const { return Get<U32GetFn>(tail_, 0)(plugin_); }
  bool Save(const TOutStream& stream) const {
    return Get<StateFn>(state_, off::kStateSave)(plugin_, stream.Data());
  }
  bool Load(const TInStream& stream) const {
    return Get<StateFn>(state_, off::kStateLoad)(plugin_, stream.Data());
  }
  std::vector<uint8_t> SavedState() const {
    TOutStream out;
    // An empty vector stands for a refused save, so tests can check for refusal with empty().
    return Save(out) ? out.bytes : std::vector<uint8_t>();
  }

 private:
  THost& host_;
  const void* plugin_ = nullptr;
  const void* ports_ = nullptr;
  const void* params_ = nullptr;
  const void* latency_ = nullptr;
  const void* state_ = nullptr;
  const void* tail_ = nullptr;
  TProcessCall call_;
};

inline constexpr char kStereoId[] = "org.harrowgleam.limiter.stereo";
inline constexpr char kMonoId[] = "org.harrowgleam.limiter.mono";

#ifdef HG_CLAP_PATH
// The entry initialised for the life of a test program: init once, never undone.
inline const void* InitialisedFactory() {
  // The initialiser runs once, even with several threads calling, and its result is kept, failure
  // included. A null factory leads to a TInstance whose Valid() is false.
  static const void* factory = [] {
    const TModule& module = TModule::Get();
    if (module.entry == nullptr || !module.Init()) {
      return static_cast<const void*>(nullptr);
    }
    return module.PluginFactory();
  }();
  return factory;
}
#endif

}  // namespace claphost
