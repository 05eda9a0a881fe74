// SPDX-License-Identifier: MIT
// A scripted VST 3 host for the tests: loads the built bundle's module by path, calls its
// entry points, and reads the factory, the plug-in's interfaces and every record by the
// vtable slots and byte offsets of the published interface (x86-64, Linux and Windows
// alike), never through the plug-in's own headers, so a layout or slot fault shows here.
// Its own objects (context, component handler, streams, parameter change lists) are
// built the same way and count what the plug-in does with them: references taken and
// given back, points read, restart requests. Nothing here allocates once the objects
// exist, so the real-time test can drive process through it. Portable: only
// hg_dynload.h touches the system.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hg_dynload.h"

#if defined(_WIN32)
// On x86-64 Windows there is one calling convention and the compiler ignores this keyword, so a
// slot call works with or without it. It still belongs to the function types, which is why every
// host callback and call through a slot carries the macro.
#define V3_HOST_ABI __stdcall
#else
#define V3_HOST_ABI
#endif

namespace v3host {

// Results: the COM numbers on Windows, small numbers elsewhere.
#if defined(_WIN32)
enum : int32_t {
  kOk = 0,
  kFalse = 1,
  // The literals are unsigned because they lie above the int32_t maximum; the cast keeps the bit
  // pattern and makes the value negative, as COM failure codes are.
  kNoInterface = static_cast<int32_t>(0x80004002u),
  kInvalidArgument = static_cast<int32_t>(0x80070057u),
  kNotImplemented = static_cast<int32_t>(0x80004001u),
  kNotInitialized = static_cast<int32_t>(0x8000FFFFu),
};
#else
// Here the refusals are mostly small positive numbers, so a result has to be compared with kOk for
// equality. A test on the sign would take kInvalidArgument or kNotInitialized for success.
enum : int32_t {
  kOk = 0,
  kFalse = 1,
  kNoInterface = -1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kNotInitialized = 5
};
#endif

using Tuid = std::array<uint8_t, 16>;

// Four words in the platform's byte order.
inline Tuid MakeId(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
  Tuid id{};
  // Writes one word with its high byte first: the shift runs 24, 16, 8, 0 as i goes from 0 to 3.
  auto be = [&id](int at, uint32_t w) {
    for (int i = 0; i < 4; ++i)
      id[static_cast<size_t>(at + i)] = static_cast<uint8_t>(w >> (24 - 8 * i));
  };
#if defined(_WIN32)
  // The Windows form has the memory layout of a COM GUID: one little-endian 32-bit field, then two
  // little-endian 16-bit fields taken from w2. For example 0x22888DDB is stored as DB 8D 88 22,
  // and 0x156E45AE as 6E 15 AE 45.
  for (int i = 0; i < 4; ++i) id[static_cast<size_t>(i)] = static_cast<uint8_t>(w1 >> (8 * i));
  id[4] = static_cast<uint8_t>(w2 >> 16);
  id[5] = static_cast<uint8_t>(w2 >> 24);
  id[6] = static_cast<uint8_t>(w2);
  id[7] = static_cast<uint8_t>(w2 >> 8);
#else
  be(0, w1);
  be(4, w2);
#endif
  // The last eight bytes of a GUID are a plain byte array, so both platforms store these two words
  // high byte first.
  be(8, w3);
  be(12, w4);
  return id;
}

// The 32 hex digits of an id's four words.
inline std::string IdText(const uint8_t* b) {
  static const char* hex = "0123456789ABCDEF";
#if defined(_WIN32)
  // Undoes the byte swaps of MakeId, so the same four words give the same text on both platforms.
  // Bytes DB 8D 88 22 are read in the order 3, 2, 1, 0 and print as 22888DDB. A change to the
  // layout in MakeId needs the matching change here.
  const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
  const uint8_t order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
  std::string text;
  for (uint8_t i : order) {
    // High half of the byte first, so 0x2A becomes 2 and then A.
    text += hex[b[i] >> 4];
    text += hex[b[i] & 15];
  }
  return text;
}

// These ids are compared as 16 raw bytes, so they must be built by MakeId and not written out as
// byte lists, which would hold for one platform only.
inline const Tuid kFUnknown = MakeId(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline const Tuid kIPluginBase = MakeId(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline const Tuid kIPluginFactory = MakeId(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline const Tuid kIPluginFactory2 = MakeId(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline const Tuid kIPluginFactory3 = MakeId(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline const Tuid kIComponent = MakeId(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline const Tuid kIAudioProcessor = MakeId(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline const Tuid kIProcessContextRequirements =
    MakeId(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline const Tuid kIEditController = MakeId(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline const Tuid kIComponentHandler = MakeId(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline const Tuid kIConnectionPoint = MakeId(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline const Tuid kIBStream = MakeId(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline const Tuid kIParameterChanges = MakeId(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline const Tuid kIParamValueQueue = MakeId(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline const Tuid kIHostApplication = MakeId(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
// The class TPlugin asks the factory for unless a test passes another id.
inline const Tuid kClassId = MakeId(0x48617272, 0x6F77676C, 0x65616D20, 0x56535433);

// Byte offsets and sizes of the records.
namespace off {
// Text fields explain most of the gaps. A char field takes one byte a unit and a UTF-16 field two,
// so the 64-unit class name ends at 52 + 64 = 116 in the plain record and at 52 + 128 = 180 in the
// wide one.
enum : size_t {
  kFactoryVendor = 0,
  kFactoryUrl = 64,
  kFactoryEmail = 320,
  kFactoryFlags = 448,
  kFactoryInfoSize = 452,
  kClassCid = 0,
  kClassCardinality = 16,
  kClassCategory = 20,
  kClassName = 52,
  kClassInfoSize = 116,
  kClass2Flags = 116,
  kClass2Sub = 120,
  kClass2Vendor = 248,
  kClass2Version = 312,
  kClass2Sdk = 376,
  kClassInfo2Size = 440,
  kClassWName = 52,
  kClassWFlags = 180,
  kClassWSub = 184,
  kClassWVendor = 312,
  kClassWVersion = 440,
  kClassWSdk = 568,
  kClassInfoWSize = 696,
  kBusMedia = 0,
  kBusDirection = 4,
  kBusChannels = 8,
  kBusName = 12,
  // The bus name is 128 UTF-16 units: 12 + 256 = 268.
  kBusType = 268,
  kBusFlags = 272,
  kBusInfoSize = 276,
  kSetupMode = 0,
  kSetupSampleSize = 4,
  kSetupMaxBlock = 8,
  // The three integers before it end at byte 12; the double needs 8-byte alignment, so bytes 12 to
  // 15 are padding.
  kSetupRate = 16,
  kSetupSize = 24,
  kDataMode = 0,
  kDataSampleSize = 4,
  kDataSamples = 8,
  kDataInputs = 12,
  kDataOutputs = 16,
  // The five integers end at byte 20 and the first pointer is aligned to 24. From here on each
  // field is an 8-byte pointer.
  kDataIn = 24,
  kDataOut = 32,
  kDataInParams = 40,
  kDataOutParams = 48,
  kDataInEvents = 56,
  kDataOutEvents = 64,
  kDataContext = 72,
  kDataSize = 80,
  kBufChannels = 0,
  // The channel count fills four bytes and four of padding follow, since the silence flags are a
  // 64-bit mask with one bit per channel.
  kBufSilence = 8,
  kBufPointers = 16,
  kBufSize = 24,
  kParamId = 0,
  kParamTitle = 4,
  // Each of the three texts takes 128 units of two bytes, which gives the steps of 256: 4, 260,
  // 516, 772.
  kParamShort = 260,
  kParamUnits = 516,
  kParamSteps = 772,
  kParamDefault = 776,
  kParamUnit = 784,
  kParamFlags = 788,
  kParamInfoSize = 792,
};
}  // namespace off

// Vtable slots.
namespace slot {
// Slot numbers count from the start of one interface's table, so the same number recurs: 3 is the
// factory's info, initialize, setBusArrangements or the context requirements. A slot only means
// something together with the interface pointer it is used on. Slots 0 to 2 are FUnknown's in
// every table.
enum : int {
  kQuery = 0,
  kAddRef = 1,
  kRelease = 2,
  kFactoryInfo = 3,
  kCountClasses = 4,
  kClassInfo = 5,
  kCreate = 6,
  kClassInfo2 = 7,
  kClassInfoW = 8,
  kSetHostContext = 9,
  // The component's slots. Initialize and terminate come from the plug-in base interface, so the
  // component's own methods start at 5.
  kInitialize = 3,
  kTerminate = 4,
  kControllerClassId = 5,
  kSetIoMode = 6,
  kBusCount = 7,
  kBusInfo = 8,
  kRoutingInfo = 9,
  kActivateBus = 10,
  kSetActive = 11,
  kSetState = 12,
  kGetState = 13,
  // The audio processor derives from FUnknown directly, so its own methods start at 3.
  kSetArrangements = 3,
  kGetArrangement = 4,
  kCanSampleSize = 5,
  kLatency = 6,
  kSetup = 7,
  kSetProcessing = 8,
  kProcess = 9,
  kTail = 10,
  kContextRequirements = 3,
  // The controller also has the base interface's initialize and terminate in slots 3 and 4, so its
  // own methods start at 5. Its setState and getState are therefore 6 and 7, not the component's
  // 12 and 13.
  kSetComponentState = 5,
  kCtlSetState = 6,
  kCtlGetState = 7,
  kParamCount = 8,
  kParamInfo = 9,
  kStringByValue = 10,
  kValueByString = 11,
  kToPlain = 12,
  kToNormalized = 13,
  kGetNormalized = 14,
  kSetNormalized = 15,
  kSetHandler = 16,
  kCreateView = 17,
};
}  // namespace slot

// Media types and directions share the numbers 0 and 1, and the compiler will not notice a swapped
// pair of arguments: the order is media first, then direction.
enum : int32_t { kAudio = 0, kEvent = 1, kInput = 0, kOutput = 1 };
enum : int32_t { kRealtime = 0, kOffline = 2, kSample32 = 0, kSample64 = 1 };
enum : int32_t {
  kCanAutomate = 1,
  kIsReadOnly = 2,
  kIsList = 8,
  kIsHidden = 16,
  kIsBypass = 0x10000
};
enum : int32_t { kLatencyChanged = 8, kParamValuesChanged = 4 };
// A speaker arrangement is a mask with one bit per speaker, so the number of set bits is the
// number of channels: one in 0x80000, two in 0x3, six in 0x3F.
inline constexpr uint64_t kMono = 0x80000, kStereo = 0x3, k51 = 0x3F;
inline constexpr int32_t kManyInstances = 0x7FFFFFFF;
inline constexpr int32_t kUnicode = 16;

template <class T>
T Get(const void* base, size_t offset) {
  // Copying the bytes keeps the read valid at any offset and for any trivially copyable T, where a
  // cast pointer would break the alignment and aliasing rules.
  T value;
  std::memcpy(&value, static_cast<const unsigned char*>(base) + offset, sizeof(T));
  return value;
}
template <class T>
void Put(void* base, size_t offset, T value) {
  std::memcpy(static_cast<unsigned char*>(base) + offset, &value, sizeof(T));
}
// A char field of at most size bytes; "<unterminated>" when it has no terminator.
inline std::string Chars(const void* base, size_t offset, size_t size) {
  const char* p = static_cast<const char*>(base) + offset;
  // The terminator is looked for within the field first, because building a string from p would
  // otherwise run on into the following fields.
  return std::memchr(p, '\0', size) != nullptr ? std::string(p) : std::string("<unterminated>");
}
// A UTF-16 field of at most units units, as ASCII ('?' for others).
inline std::string Utf16(const void* base, size_t offset, size_t units) {
  std::string text;
  for (size_t i = 0; i < units; ++i) {
    const uint16_t u = Get<uint16_t>(base, offset + 2 * i);
    // Only a terminator inside the field ends the text; a field filled to its last unit falls out
    // of the loop and is reported as unterminated.
    if (u == 0) return text;
    text += u < 0x80 ? static_cast<char>(u) : '?';
  }
  return "<unterminated>";
}
inline std::u16string ToUtf16(const std::string& text) {
  std::u16string s;
  // Each byte becomes one unit, so this is right for ASCII only. Going through unsigned char stops
  // bytes above 127 from being sign-extended into large units.
  for (unsigned char c : text) s += static_cast<char16_t>(c);
  return s;
}

// An 8-aligned record of N bytes, zero-filled.
template <size_t N>
struct TRecord {
  // The plug-in reads these bytes as structs holding doubles, 64-bit masks and pointers, so the
  // buffer needs their alignment and not that of a char array.
  alignas(8) unsigned char bytes[N] = {};
  void* data() { return bytes; }
  const void* data() const { return bytes; }
};

// A call through slot `index` of the interface `self`.
template <class R, class... A>
R Call(const void* self, int index, A... args) {
  using Fn = R(V3_HOST_ABI*)(void*, A...);
  // The first word of an interface object points to its table of functions. Fn is built from the
  // deduced types of the arguments, so callers must pass exactly the types the method takes: a
  // bool goes as uint8_t, a record as void pointer. A wrong type compiles and is only wrong at the
  // call.
  void* const* table = *static_cast<void* const* const*>(self);
  Fn fn;
  // The bytes of the slot are copied because standard C++ does not guarantee a cast between object
  // and function pointers.
  std::memcpy(&fn, &table[index], sizeof fn);
  return fn(const_cast<void*>(self), args...);
}

inline uint32_t AddRef(void* obj) { return Call<uint32_t>(obj, slot::kAddRef); }
inline uint32_t Release(void* obj) { return Call<uint32_t>(obj, slot::kRelease); }
// The interface iid of obj, with the reference queryInterface adds; null when refused.
inline void* Query(void* obj, const Tuid& iid, int32_t* result = nullptr) {
  // Starts as a non-null marker, so a plug-in that answers kOk without writing the pointer hands
  // back 1 and not a null that looks like a refusal. On any other result the caller gets null
  // whatever was written.
  void* out = reinterpret_cast<void*>(1);
  const int32_t r = Call<int32_t>(obj, slot::kQuery, static_cast<const void*>(iid.data()), &out);
  if (result != nullptr) *result = r;
  return r == kOk ? out : nullptr;
}

// A host object: its vtable first, then a reference count the tests read.
struct THostObject {
  // Must stay the first member, and THostObject the first base of each host object without virtual
  // functions: the plug-in gets the object's address as an interface pointer and reads the table
  // from its first word.
  void* const* vtbl;
  // The 1 is the test's own reference. A count above 1 after the plug-in is gone means that it
  // kept one.
  std::atomic<int32_t> refs{1};
  explicit THostObject(void* const* table) : vtbl(table) {}
};
template <class F>
void* Fn(F f) {
  void* p;
  // Stops the build on a platform where a function pointer would not fit a table entry.
  static_assert(sizeof f == sizeof p);
  std::memcpy(&p, &f, sizeof p);
  return p;
}

// FUnknown of a host object answering the ids in `ids` (and FUnknown).
template <class Self>
struct TUnknown {
  static int32_t V3_HOST_ABI QueryInterface(void* self, const void* iid, void** obj) {
    if (obj == nullptr) return kInvalidArgument;
    if (iid != nullptr && (std::memcmp(iid, kFUnknown.data(), 16) == 0 ||
                           std::memcmp(iid, Self::Iid().data(), 16) == 0)) {
      // The reference is taken before the pointer is handed out, so the caller owes one release
      // for each kOk.
      static_cast<THostObject*>(self)->refs.fetch_add(1);
      *obj = self;
      return kOk;
    }
    *obj = nullptr;
    // A null iid ends here too, with the output pointer cleared, so the caller is not left with an
    // old value.
    return kNoInterface;
  }
  static uint32_t V3_HOST_ABI AddRefFn(void* self) {
    // fetch_add returns the count before the change, so 1 is added to answer the new one;
    // ReleaseFn subtracts for the same reason.
    return static_cast<uint32_t>(static_cast<THostObject*>(self)->refs.fetch_add(1) + 1);
  }
  static uint32_t V3_HOST_ABI ReleaseFn(void* self) {
    // Reaching 0 deletes nothing. Host objects belong to the test, mostly as locals, and must
    // outlive the plug-in's use of them.
    return static_cast<uint32_t>(static_cast<THostObject*>(self)->refs.fetch_sub(1) - 1);
  }
};

// The host context: IHostApplication, which creates nothing.
struct THostContext : THostObject, TUnknown<THostContext> {
  static const Tuid& Iid() { return kIHostApplication; }
  static int32_t V3_HOST_ABI GetName(void*, char16_t* name) {
    const char16_t text[] = u"hg vst3 test host";
    // sizeof includes the terminator: 17 characters and the zero make 18 units, 36 bytes, well
    // inside the 128 units the interface gives the name.
    std::memcpy(name, text, sizeof text);
    return kOk;
  }
  static int32_t V3_HOST_ABI CreateInstance(void*, void*, void*, void** obj) {
    if (obj != nullptr) *obj = nullptr;
    return kNotImplemented;
  }
  static void* const* Table() {
    // The order of the entries is the interface: three for FUnknown, then the methods in their
    // published order. The table is static because objects keep a bare pointer to it.
    static void* const table[] = {Fn(&QueryInterface), Fn(&AddRefFn), Fn(&ReleaseFn), Fn(&GetName),
                                  Fn(&CreateInstance)};
    return table;
  }
  THostContext() : THostObject(Table()) {}
};

// The component handler: counts restart requests and their flags.
struct THandler : THostObject, TUnknown<THandler> {
  std::atomic<int32_t> restarts{0};
  std::atomic<int32_t> lastFlags{0};
  std::atomic<int32_t> edits{0};
  static const Tuid& Iid() { return kIComponentHandler; }
  static THandler& Of(void* self) {
    // self is the address of the THostObject base, so it is cast to that type first and from there
    // to the derived one. A direct cast from void pointer would skip the adjustment between the
    // two.
    return *static_cast<THandler*>(static_cast<THostObject*>(self));
  }
  static int32_t V3_HOST_ABI Edit(void* self, uint32_t) {
    // Edit stands in the table for both the begin and the end of a gesture, and Perform counts as
    // well, so a begin, one value and an end add 3.
    Of(self).edits.fetch_add(1);
    return kOk;
  }
  static int32_t V3_HOST_ABI Perform(void* self, uint32_t, double) {
    Of(self).edits.fetch_add(1);
    return kOk;
  }
  static int32_t V3_HOST_ABI Restart(void* self, int32_t flags) {
    Of(self).restarts.fetch_add(1);
    // Only the flags of the latest request are kept; a test that expects several different ones
    // has to look after each.
    Of(self).lastFlags.store(flags);
    return kOk;
  }
  static void* const* Table() {
    static void* const table[] = {Fn(&QueryInterface), Fn(&AddRefFn), Fn(&ReleaseFn), Fn(&Edit),
                                  Fn(&Perform),        Fn(&Edit),     Fn(&Restart)};
    return table;
  }
  THandler() : THostObject(Table()) {}
};

// A memory stream (IBStream): at most `chunk` bytes move per call; after failAfter
// calls every read or write fails with `failure`. Reads start at `position`.
struct TStream : THostObject, TUnknown<TStream> {
  std::vector<uint8_t> bytes;
  size_t position = 0;
  // A small value forces the plug-in to loop over short reads and writes, which a stream may give
  // at any time while still answering kOk.
  int32_t chunk = INT32_MAX;
  // The number of calls that succeed before the failures start: -1 means none fail, 0 fails the
  // first. With failAfter 2 and chunk 4, eight bytes are written and the third write fails.
  int32_t failAfter = -1;
  int32_t failure = kFalse;
  int32_t calls = 0;
  int32_t seeks = 0;
  static const Tuid& Iid() { return kIBStream; }
  static TStream& Of(void* self) { return *static_cast<TStream*>(static_cast<THostObject*>(self)); }
  bool Fails() {
    // Reads and writes share this counter. Calls with bad arguments return before it and are not
    // counted.
    ++calls;
    return failAfter >= 0 && calls > failAfter;
  }
  static int32_t V3_HOST_ABI Read(void* self, void* buffer, int32_t n, int32_t* got) {
    TStream& s = Of(self);
    if (got != nullptr) *got = 0;
    if (n < 0 || buffer == nullptr) return kInvalidArgument;
    if (s.Fails()) return s.failure;
    // Seek may leave the position past the end, and the inner min keeps the unsigned subtraction
    // from wrapping: with 10 bytes and position 12 it gives 10 - 10 = 0.
    size_t count = s.bytes.size() - std::min(s.position, s.bytes.size());
    // The smallest of what is left, what was asked and the chunk: 28 bytes left, 16 asked and a
    // chunk of 7 move 7. At the end of the data the call answers kOk with 0 bytes, and the plug-in
    // must take that as the end.
    count = std::min<size_t>(count, static_cast<size_t>(std::min(n, s.chunk)));
    if (count > 0) std::memcpy(buffer, s.bytes.data() + s.position, count);
    s.position += count;
    if (got != nullptr) *got = static_cast<int32_t>(count);
    return kOk;
  }
  static int32_t V3_HOST_ABI Write(void* self, void* buffer, int32_t n, int32_t* put) {
    TStream& s = Of(self);
    if (put != nullptr) *put = 0;
    if (n < 0 || buffer == nullptr) return kInvalidArgument;
    if (s.Fails()) return s.failure;
    const size_t count = static_cast<size_t>(std::min(n, s.chunk));
    // Grows the stream only when the write passes its end; otherwise old bytes are overwritten in
    // place. A gap left by a seek past the end is filled with zeros.
    if (s.bytes.size() < s.position + count) s.bytes.resize(s.position + count);
    std::memcpy(s.bytes.data() + s.position, buffer, count);
    s.position += count;
    if (put != nullptr) *put = static_cast<int32_t>(count);
    return kOk;
  }
  static int32_t V3_HOST_ABI Seek(void* self, int64_t pos, int32_t mode, int64_t* result) {
    TStream& s = Of(self);
    // Counted before the checks, so a refused seek shows as well; the state tests use this to see
    // that the plug-in reads from where the stream stands.
    ++s.seeks;
    const int64_t base = mode == 0   ? 0
                         : mode == 1 ? static_cast<int64_t>(s.position)
                                     : static_cast<int64_t>(s.bytes.size());
    // A position before the start is refused and the old one kept, while one past the end is
    // accepted.
    if (base + pos < 0) return kInvalidArgument;
    s.position = static_cast<size_t>(base + pos);
    if (result != nullptr) *result = static_cast<int64_t>(s.position);
    return kOk;
  }
  static int32_t V3_HOST_ABI Tell(void* self, int64_t* pos) {
    if (pos == nullptr) return kInvalidArgument;
    *pos = static_cast<int64_t>(Of(self).position);
    return kOk;
  }
  static void* const* Table() {
    static void* const table[] = {Fn(&QueryInterface), Fn(&AddRefFn), Fn(&ReleaseFn), Fn(&Read),
                                  Fn(&Write),          Fn(&Seek),     Fn(&Tell)};
    return table;
  }
  explicit TStream(std::vector<uint8_t> data = {}) : THostObject(Table()), bytes(std::move(data)) {}
};

// One parameter's queue of points (IParamValueQueue); counts the points read.
struct TQueue : THostObject, TUnknown<TQueue> {
  uint32_t id = 0;
  std::vector<std::pair<int32_t, double>> points;
  std::atomic<int32_t> read{0};
  static const Tuid& Iid() { return kIParamValueQueue; }
  static TQueue& Of(void* self) { return *static_cast<TQueue*>(static_cast<THostObject*>(self)); }
  static uint32_t V3_HOST_ABI Id(void* self) { return Of(self).id; }
  static int32_t V3_HOST_ABI Count(void* self) {
    return static_cast<int32_t>(Of(self).points.size());
  }
  static int32_t V3_HOST_ABI Point(void* self, int32_t index, int32_t* offset, double* value) {
    TQueue& q = Of(self);
    // A refused call returns before the counter, so the count covers only points handed over. A
    // point read twice counts twice.
    if (index < 0 || static_cast<size_t>(index) >= q.points.size() || offset == nullptr ||
        value == nullptr) {
      return kInvalidArgument;
    }
    q.read.fetch_add(1);
    *offset = q.points[static_cast<size_t>(index)].first;
    *value = q.points[static_cast<size_t>(index)].second;
    return kOk;
  }
  // The queues carry changes from host to plug-in only, so a plug-in trying to add a point is
  // refused.
  static int32_t V3_HOST_ABI Add(void*, int32_t, double, int32_t*) { return kFalse; }
  static void* const* Table() {
    static void* const table[] = {Fn(&QueryInterface), Fn(&AddRefFn), Fn(&ReleaseFn), Fn(&Id),
                                  Fn(&Count),          Fn(&Point),    Fn(&Add)};
    return table;
  }
  // Space for 64 points is taken up front and clear() keeps it, so refilling a queue does not
  // allocate until a 65th point.
  TQueue() : THostObject(Table()) { points.reserve(64); }
};

// The changes of one block (IParameterChanges): up to kMaxQueues queues.
struct TChanges : THostObject, TUnknown<TChanges> {
  static constexpr int32_t kMaxQueues = 8;
  // Held in place, so the addresses Data gives out stay valid for the life of the TChanges, across
  // Clear and later additions.
  TQueue queues[kMaxQueues];
  int32_t used = 0;
  int32_t nullAt = -1;  // getParameterData answers null for this index
  static const Tuid& Iid() { return kIParameterChanges; }
  static TChanges& Of(void* self) {
    return *static_cast<TChanges*>(static_cast<THostObject*>(self));
  }
  static int32_t V3_HOST_ABI Count(void* self) { return Of(self).used; }
  static void* V3_HOST_ABI Data(void* self, int32_t index) {
    TChanges& c = Of(self);
    if (index < 0 || index >= c.used || index == c.nullAt) return nullptr;
    // No reference is added: the queue is lent to the plug-in, which must not release it unless it
    // took a reference itself.
    return &c.queues[index];
  }
  static void* V3_HOST_ABI AddData(void*, const uint32_t*, int32_t* index) {
    if (index != nullptr) *index = -1;
    return nullptr;
  }
  static void* const* Table() {
    static void* const table[] = {Fn(&QueryInterface), Fn(&AddRefFn), Fn(&ReleaseFn),
                                  Fn(&Count),          Fn(&Data),     Fn(&AddData)};
    return table;
  }
  TChanges() : THostObject(Table()) {}
  // The point (offset, value) for parameter id, in a queue of its own per id.
  void Add(uint32_t id, int32_t offset, double value) {
    // A second value for an id joins that id's queue, so Add(id, 0, 1.0) and Add(id, 0, 0.25) give
    // one queue of two points. Points keep the order of the calls and are not sorted by offset, so
    // the test has to add them in time order.
    for (int32_t i = 0; i < used; ++i) {
      if (queues[i].id == id) {
        queues[i].points.emplace_back(offset, value);
        return;
      }
    }
    // A ninth different id is dropped without a sign. PointsGiven then does not include it either,
    // so comparing it with PointsRead will not reveal the drop.
    if (used < kMaxQueues) {
      queues[used].id = id;
      // Points and read count are reset when a queue is taken into use again, since Clear only
      // sets the number of queues back to 0.
      queues[used].points.clear();
      queues[used].read = 0;
      queues[used].points.emplace_back(offset, value);
      ++used;
    }
  }
  void Clear() {
    used = 0;
    nullAt = -1;
  }
  int32_t PointsGiven() const {
    int32_t n = 0;
    for (int32_t i = 0; i < used; ++i) n += static_cast<int32_t>(queues[i].points.size());
    return n;
  }
  int32_t PointsRead() const {
    int32_t n = 0;
    // Covers the queues in use, so it has to be read before Clear, after which it answers 0.
    for (int32_t i = 0; i < used; ++i) n += queues[i].read.load();
    return n;
  }
};

// One process call's records: ProcessData with one input and one output bus of up to
// kMaxChannels channels. The output silence flags are preset to all ones, so that a
// plug-in that leaves them shows.
class TProcessCall {
 public:
  static constexpr int32_t kMaxChannels = 8;
  TRecord<off::kDataSize> data;
  TRecord<off::kBufSize> input;
  TRecord<off::kBufSize> output;
  // Sent with each Prepare until the test changes it; it is not reset between calls.
  uint64_t inputSilence = 0;

  void* Prepare(const float* const* in, float* const* out, int32_t channels, int32_t frames,
                TChanges* changes, int32_t mode = kRealtime) {
    for (int32_t c = 0; c < channels && c < kMaxChannels; ++c) {
      // The record has one pointer type for both directions, so const has to be cast away for the
      // input; the host itself does not write through it. A null inside the caller's array is
      // passed on, which lets tests offer a bus with one channel missing.
      in_[c] = in != nullptr ? const_cast<float*>(in[c]) : nullptr;
      out_[c] = out != nullptr ? out[c] : nullptr;
    }
    Put<int32_t>(input.data(), off::kBufChannels, channels);
    Put<uint64_t>(input.data(), off::kBufSilence, inputSilence);
    // With no input the array pointer itself is null, which is a different case for the plug-in
    // from an array with a null entry.
    Put<float**>(input.data(), off::kBufPointers, in != nullptr ? in_ : nullptr);
    Put<int32_t>(output.data(), off::kBufChannels, channels);
    Put<uint64_t>(output.data(), off::kBufSilence, ~0ull);
    Put<float**>(output.data(), off::kBufPointers, out != nullptr ? out_ : nullptr);
    Put<int32_t>(data.data(), off::kDataMode, mode);
    Put<int32_t>(data.data(), off::kDataSampleSize, kSample32);
    Put<int32_t>(data.data(), off::kDataSamples, frames);
    // Every field is written afresh on each call, so a test can overwrite one after Prepare, such
    // as setting the output bus count to 0, and the next Prepare restores it.
    Put<int32_t>(data.data(), off::kDataInputs, 1);
    Put<int32_t>(data.data(), off::kDataOutputs, 1);
    // The records point at each other and at in_ and out_ in this object. A copy would still refer
    // to the original, so the object must stay in place from Prepare until the process call
    // returns.
    Put<void*>(data.data(), off::kDataIn, input.data());
    Put<void*>(data.data(), off::kDataOut, output.data());
    Put<void*>(data.data(), off::kDataInParams, changes);
    Put<void*>(data.data(), off::kDataOutParams, nullptr);
    Put<void*>(data.data(), off::kDataInEvents, nullptr);
    Put<void*>(data.data(), off::kDataOutEvents, nullptr);
    Put<void*>(data.data(), off::kDataContext, nullptr);
    return data.data();
  }
  uint64_t OutputSilence() const { return Get<uint64_t>(output.data(), off::kBufSilence); }

 private:
  float* in_[kMaxChannels] = {};
  float* out_[kMaxChannels] = {};
};

struct TBusInfo {
  int32_t mediaType, direction, channelCount, busType;
  uint32_t flags;
  std::string name;
};

struct TParamInfo {
  uint32_t id;
  std::string title, shortTitle, units;
  int32_t stepCount;
  double defaultNormalized;
  int32_t unitId, flags;
};

// The module loaded by path, with its three exports. Get() is the test programs' one:
// the bundle at HG_VST3_BUNDLE, or HG_VST3 in the environment.
struct TModule {
  std::string path;
  hg_library handle = nullptr;
  void* getFactory = nullptr;
  void* entry = nullptr;
  void* exit = nullptr;

  // The module file of a bundle folder (or a module file given as it is).
  static std::string ModuleOf(const std::string& bundle) {
    const std::string suffix = ".vst3";
    // A name that does not end in .vst3 is taken as the module file itself. The length check comes
    // first because the subtraction in the compare would wrap for a shorter name.
    if (bundle.size() < suffix.size() ||
        bundle.compare(bundle.size() - suffix.size(), suffix.size(), suffix) != 0) {
      return bundle;
    }
    std::string stem = bundle;
    while (!stem.empty() && (stem.back() == '/' || stem.back() == '\\')) stem.pop_back();
    // The module inside a bundle carries the bundle's name: on Linux /out/Gain.vst3 gives the name
    // Gain and the file /out/Gain.vst3/Contents/x86_64-linux/Gain.so.
    const size_t slash = stem.find_last_of("/\\");
    std::string name = stem.substr(slash == std::string::npos ? 0 : slash + 1);
    name.resize(name.size() - suffix.size());
#if defined(_WIN32)
    const std::string file = stem + "/Contents/x86_64-win/" + name + ".vst3";
#else
    const std::string file = stem + "/Contents/x86_64-linux/" + name + ".so";
#endif
    // Opened only to learn whether the file can be read; the handle is closed again at once.
    FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return bundle;  // the deprecated form: the module file itself
    std::fclose(f);
    return file;
  }

  explicit TModule(std::string bundleOrFile) : path(ModuleOf(bundleOrFile)) {
    // A failed load is not reported here: handle and the three exports stay null, and callers must
    // check them before Entry, Exit or Factory, which call through without a test. Nothing in this
    // struct closes the library again.
    handle = hg_library_open(path.c_str());
    if (handle != nullptr) {
      getFactory = hg_library_symbol(handle, "GetPluginFactory");
#if defined(_WIN32)
      entry = hg_library_symbol(handle, "InitDll");
      exit = hg_library_symbol(handle, "ExitDll");
#else
      entry = hg_library_symbol(handle, "ModuleEntry");
      exit = hg_library_symbol(handle, "ModuleExit");
#endif
    }
  }
  TModule(const TModule&) = delete;
  TModule& operator=(const TModule&) = delete;

#ifdef HG_VST3_BUNDLE
  static TModule& Get() {
    // The environment variable wins over the built-in path. Both are read on the first call only,
    // so setting HG_VST3 later has no effect.
    static TModule module(std::getenv("HG_VST3") != nullptr ? std::getenv("HG_VST3")
                                                            : HG_VST3_BUNDLE);
    return module;
  }
#endif
  bool Entry() const {
#if defined(_WIN32)
    using EntryFn = bool (*)();
    EntryFn fn;
    std::memcpy(&fn, &entry, sizeof fn);
    return fn();
#else
    using EntryFn = bool (*)(void*);
    EntryFn fn;
    std::memcpy(&fn, &entry, sizeof fn);
    // The Linux entry point takes the module's handle, while the Windows one takes no argument.
    return fn(handle);
#endif
  }
  bool Exit() const {
    using ExitFn = bool (*)();
    ExitFn fn;
    std::memcpy(&fn, &exit, sizeof fn);
    return fn();
  }
  // A new reference to the factory.
  void* Factory() const {
    using FactoryFn = void*(V3_HOST_ABI*)();
    FactoryFn fn;
    std::memcpy(&fn, &getFactory, sizeof fn);
    // The caller owns the reference returned here and has to release it.
    return fn();
  }
};

// One plug-in object, driven through its interfaces. The host holds one reference per
// interface pointer it keeps and gives them all back on destruction.
class TPlugin {
 public:
  TPlugin(void* factory, const Tuid& cid = kClassId) {
    // The marker lets a failed creation be told apart: createdNull becomes true only if the
    // plug-in itself cleared the pointer, as it must when it refuses.
    void* obj = reinterpret_cast<void*>(1);
    createResult = Call<int32_t>(factory, slot::kCreate, static_cast<const void*>(cid.data()),
                                 static_cast<const void*>(kIComponent.data()), &obj);
    if (createResult == kOk) {
      component = obj;
      // The processor and controller are asked of the component itself, so this host drives a
      // plug-in that is both in one object. Each successful query adds a reference that Drop gives
      // back.
      processor = Query(component, kIAudioProcessor);
      controller = Query(component, kIEditController);
      requirements = Query(component, kIProcessContextRequirements);
    } else {
      createdNull = obj == nullptr;
    }
  }
  ~TPlugin() { Drop(); }
  TPlugin(const TPlugin&) = delete;
  TPlugin& operator=(const TPlugin&) = delete;

  // Gives back every reference; the count the last release answered.
  uint32_t Drop() {
    uint32_t last = 0;
    // The component goes last, so the answer is the count after this host's final reference. If
    // the object counts all its interfaces together, 0 means that nobody else holds it. With
    // nothing left to release the answer is 0 as well.
    for (void** p : {&requirements, &controller, &processor, &component}) {
      if (*p != nullptr) {
        last = Release(*p);
        *p = nullptr;
      }
    }
    return last;
  }

  bool Valid() const {
    // requirements is left out because that interface is optional. The methods below do not check
    // their pointers, so tests have to ask Valid first, and check requirements on their own before
    // ContextRequirements.
    return component != nullptr && processor != nullptr && controller != nullptr;
  }

  int32_t Initialize(THostContext* context) {
    return Call<int32_t>(component, slot::kInitialize, static_cast<void*>(context));
  }
  int32_t Terminate() { return Call<int32_t>(component, slot::kTerminate); }
  int32_t ControllerClassId(uint8_t* id) {
    return Call<int32_t>(component, slot::kControllerClassId, static_cast<void*>(id));
  }
  int32_t BusCount(int32_t media, int32_t dir) {
    return Call<int32_t>(component, slot::kBusCount, media, dir);
  }
  int32_t Bus(int32_t media, int32_t dir, int32_t index, TBusInfo* info) {
    TRecord<off::kBusInfoSize + 8> raw;
    // The record has 8 spare bytes behind it and is filled with 0x7e instead of 0. A field the
    // plug-in forgets then reads as 0x7E7E7E7E, and a write past the end changes the first spare
    // byte.
    std::memset(raw.bytes, 0x7e, sizeof raw.bytes);
    const int32_t r = Call<int32_t>(component, slot::kBusInfo, media, dir, index, raw.data());
    if (r == kOk) {
      info->mediaType = Get<int32_t>(raw.data(), off::kBusMedia);
      info->direction = Get<int32_t>(raw.data(), off::kBusDirection);
      info->channelCount = Get<int32_t>(raw.data(), off::kBusChannels);
      info->name = Utf16(raw.data(), off::kBusName, 128);
      info->busType = Get<int32_t>(raw.data(), off::kBusType);
      info->flags = Get<uint32_t>(raw.data(), off::kBusFlags);
      // Set only by a successful read; after a refusal it still tells of the record before.
      overrun = raw.bytes[off::kBusInfoSize] != 0x7e;
    }
    return r;
  }
  int32_t ActivateBus(int32_t media, int32_t dir, int32_t index, bool on) {
    return Call<int32_t>(component, slot::kActivateBus, media, dir, index,
                         static_cast<uint8_t>(on));
  }
  int32_t SetActive(bool on) {
    return Call<int32_t>(component, slot::kSetActive, static_cast<uint8_t>(on));
  }
  int32_t SetState(TStream& s) {
    return Call<int32_t>(component, slot::kSetState, static_cast<void*>(&s));
  }
  int32_t GetState(TStream& s) {
    return Call<int32_t>(component, slot::kGetState, static_cast<void*>(&s));
  }
  std::vector<uint8_t> State() {
    TStream s;
    // An empty result can mean a refused save as well as an empty state, so tests that compare
    // states should first check that there is one.
    return GetState(s) == kOk ? s.bytes : std::vector<uint8_t>();
  }

  // The addresses of the parameters are enough, as they live until the call returns.
  int32_t SetArrangements(uint64_t in, uint64_t out) { return SetArrangements(&in, 1, &out, 1); }
  int32_t SetArrangements(uint64_t* in, int32_t numIns, uint64_t* out, int32_t numOuts) {
    return Call<int32_t>(processor, slot::kSetArrangements, in, numIns, out, numOuts);
  }
  int32_t Arrangement(int32_t dir, int32_t index, uint64_t* arr) {
    return Call<int32_t>(processor, slot::kGetArrangement, dir, index, arr);
  }
  int32_t CanSampleSize(int32_t size) {
    return Call<int32_t>(processor, slot::kCanSampleSize, size);
  }
  uint32_t Latency() { return Call<uint32_t>(processor, slot::kLatency); }
  uint32_t Tail() { return Call<uint32_t>(processor, slot::kTail); }
  int32_t Setup(double rate, int32_t maxBlock, int32_t sampleSize = kSample32,
                int32_t mode = kRealtime) {
    TRecord<off::kSetupSize> setup;
    Put<int32_t>(setup.data(), off::kSetupMode, mode);
    Put<int32_t>(setup.data(), off::kSetupSampleSize, sampleSize);
    Put<int32_t>(setup.data(), off::kSetupMaxBlock, maxBlock);
    Put<double>(setup.data(), off::kSetupRate, rate);
    return Call<int32_t>(processor, slot::kSetup, setup.data());
  }
  int32_t SetProcessing(bool on) {
    return Call<int32_t>(processor, slot::kSetProcessing, static_cast<uint8_t>(on));
  }
  int32_t Process(void* data) { return Call<int32_t>(processor, slot::kProcess, data); }
  // frames of channels channels from in to out (which may be the same memory).
  int32_t Run(const float* const* in, float* const* out, int32_t channels, int32_t frames,
              TChanges* changes = nullptr) {
    // Uses the one set of records in call, so the output silence flags must be read before the
    // next Run or Prepare.
    return Process(call.Prepare(in, out, channels, frames, changes));
  }
  uint32_t ContextRequirements() {
    return Call<uint32_t>(requirements, slot::kContextRequirements);
  }

  int32_t SetComponentState(TStream& s) {
    return Call<int32_t>(controller, slot::kSetComponentState, static_cast<void*>(&s));
  }
  int32_t ControllerSetState(TStream& s) {
    return Call<int32_t>(controller, slot::kCtlSetState, static_cast<void*>(&s));
  }
  int32_t ControllerGetState(TStream& s) {
    return Call<int32_t>(controller, slot::kCtlGetState, static_cast<void*>(&s));
  }
  int32_t ParamCount() { return Call<int32_t>(controller, slot::kParamCount); }
  int32_t Param(int32_t index, TParamInfo* info) {
    TRecord<off::kParamInfoSize + 8> raw;
    std::memset(raw.bytes, 0x7e, sizeof raw.bytes);
    const int32_t r = Call<int32_t>(controller, slot::kParamInfo, index, raw.data());
    if (r == kOk) {
      info->id = Get<uint32_t>(raw.data(), off::kParamId);
      info->title = Utf16(raw.data(), off::kParamTitle, 128);
      info->shortTitle = Utf16(raw.data(), off::kParamShort, 128);
      info->units = Utf16(raw.data(), off::kParamUnits, 128);
      info->stepCount = Get<int32_t>(raw.data(), off::kParamSteps);
      info->defaultNormalized = Get<double>(raw.data(), off::kParamDefault);
      info->unitId = Get<int32_t>(raw.data(), off::kParamUnit);
      info->flags = Get<int32_t>(raw.data(), off::kParamFlags);
      overrun = raw.bytes[off::kParamInfoSize] != 0x7e;
    }
    return r;
  }
  // The text of a normalised value; "<refused>" when refused, "<unterminated>" or
  // "<overrun>" when written badly.
  std::string Text(uint32_t id, double value) {
    // 256 bytes for the 128 units and 16 spare ones. Byte 256 is the first past the string, so a
    // change there shows an overrun.
    TRecord<2 * 128 + 16> raw;
    std::memset(raw.bytes, 0x7e, sizeof raw.bytes);
    if (Call<int32_t>(controller, slot::kStringByValue, id, value,
                      static_cast<void*>(raw.data())) != kOk) {
      return "<refused>";
    }
    if (raw.bytes[256] != 0x7e) return "<overrun>";
    return Utf16(raw.data(), 0, 128);
  }
  int32_t ValueOf(uint32_t id, const std::u16string& text, double* value) {
    // The method takes a pointer to writable text, so it gets a copy and the caller's string
    // cannot change. data() is terminated, which an empty text relies on.
    std::u16string copy = text;
    return Call<int32_t>(controller, slot::kValueByString, id, static_cast<void*>(copy.data()),
                         value);
  }
  double ToPlain(uint32_t id, double value) {
    return Call<double>(controller, slot::kToPlain, id, value);
  }
  double ToNormalized(uint32_t id, double plain) {
    return Call<double>(controller, slot::kToNormalized, id, plain);
  }
  double Normalized(uint32_t id) { return Call<double>(controller, slot::kGetNormalized, id); }
  int32_t SetNormalized(uint32_t id, double value) {
    return Call<int32_t>(controller, slot::kSetNormalized, id, value);
  }
  int32_t SetHandler(THandler* handler) {
    // The handler must outlive its registration. A handler declared after the plug-in is destroyed
    // before it, so such a test ends by passing null here to make the plug-in let go.
    return Call<int32_t>(controller, slot::kSetHandler, static_cast<void*>(handler));
  }
  void* CreateView(const char* name) { return Call<void*>(controller, slot::kCreateView, name); }

  int32_t createResult = kFalse;
  bool createdNull = false;
  bool overrun = false;  // the last record read had bytes written past its end
  void* component = nullptr;
  void* processor = nullptr;
  void* controller = nullptr;
  void* requirements = nullptr;
  TProcessCall call;
};

// Parameter ids.
enum : uint32_t {
  kInputGain = 0,
  kOutCeiling = 1,
  kSoftness = 2,
  kHighPass = 3,
  kTruePeak = 4,
  // Far from the others on purpose of numbering: the rows use their index as id, so a new row
  // takes 5, 6 and so on without meeting the bypass.
  kBypass = 1000
};

#ifdef HG_VST3_BUNDLE
// The module entered and its factory for the life of a test program: never undone.
inline void* EnteredFactory() {
  // Runs once, on the first call from any thread. A failure is remembered too: the null stays for
  // the rest of the program and entry is not tried again.
  static void* factory = [] {
    const TModule& module = TModule::Get();
    // Both exports are checked before Entry calls through one of them, and the factory is asked
    // for only after the entry point has returned true.
    if (module.getFactory == nullptr || module.entry == nullptr || !module.Entry()) {
      return static_cast<void*>(nullptr);
    }
    return module.Factory();
  }();
  return factory;
}
#endif

}  // namespace v3host
