// SPDX-License-Identifier: MIT
#pragma once

// The VST 3 binary interface, its ground: the fixed-width types, the result codes of each
// platform, the 16-byte identifiers laid out in each platform's byte order, FUnknown,
// IPluginBase and the host's byte stream IBStream. Written from the published facts of
// the interface (x86-64 Linux and Windows, whose layouts are identical); only what an
// audio effect needs. Every vtable is a record of function pointers in slot order, each
// function taking the interface pointer first; the slots are checked below.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#define VST3_ABI __stdcall
#else
#define VST3_ABI
#endif

namespace vst3 {

using tresult = int32_t;
using TBool = uint8_t;
using char16 = char16_t;
using ParamID = uint32_t;
using ParamValue = double;
using SampleRate = double;
using TSamples = int64_t;
using SpeakerArrangement = uint64_t;
using MediaType = int32_t;
using BusDirection = int32_t;
using BusType = int32_t;
using IoMode = int32_t;
using UnitID = int32_t;

// A class or interface identifier: 16 bytes, passed by a pointer to them.
struct TUID {
  uint8_t bytes[16];
};
using FIDString = const char*;

// UTF-16, terminated within its 128 units.
inline constexpr int32_t kString128Units = 128;
using String128 = char16[kString128Units];

#if defined(_WIN32)
// The COM numbers.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = 0;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kNoInterface = -1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;
#endif

// An identifier written as four 32-bit words, laid out as the platform does: the words
// big-endian on Linux; on Windows the GUID order (the first word and the two halves of
// the second little-endian, the last two words big-endian). The text form, the 32 hex
// digits of the four words, is the same on both.
constexpr TUID MakeTuid(uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
  TUID id{};
  const auto be = [&id](int at, uint32_t w) {
    for (int i = 0; i < 4; ++i) {
      id.bytes[at + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    }
  };
#if defined(_WIN32)
  for (int i = 0; i < 4; ++i) {
    id.bytes[i] = static_cast<uint8_t>(w1 >> (8 * i));
  }
  id.bytes[4] = static_cast<uint8_t>(w2 >> 16);
  id.bytes[5] = static_cast<uint8_t>(w2 >> 24);
  id.bytes[6] = static_cast<uint8_t>(w2);
  id.bytes[7] = static_cast<uint8_t>(w2 >> 8);
#else
  be(0, w1);
  be(4, w2);
#endif
  be(8, w3);
  be(12, w4);
  return id;
}

// True when the 16 bytes at `id` are those of `tuid`; false for a null id.
bool SameTuid(const void* id, const TUID& tuid);

inline constexpr TUID kFUnknownIid = MakeTuid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr TUID kIPluginBaseIid = MakeTuid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr TUID kIBStreamIid = MakeTuid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

// The slots every interface starts with.
struct FUnknownVtbl {
  tresult(VST3_ABI* queryInterface)(void* self, const TUID* iid, void** obj);
  uint32_t(VST3_ABI* addRef)(void* self);
  uint32_t(VST3_ABI* release)(void* self);
};

// An interface pointer: a record whose only member is its vtable's address.
template <class Vtbl>
struct Interface {
  const Vtbl* vtbl;
};
using FUnknown = Interface<FUnknownVtbl>;

struct IPluginBaseVtbl {
  FUnknownVtbl unknown;
  tresult(VST3_ABI* initialize)(void* self, FUnknown* context);
  tresult(VST3_ABI* terminate)(void* self);
};

// The host's byte stream; a call may move fewer bytes than asked.
enum : int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
struct IBStreamVtbl {
  FUnknownVtbl unknown;
  tresult(VST3_ABI* read)(void* self, void* buffer, int32_t numBytes, int32_t* numBytesRead);
  tresult(VST3_ABI* write)(void* self, void* buffer, int32_t numBytes, int32_t* numBytesWritten);
  tresult(VST3_ABI* seek)(void* self, int64_t pos, int32_t mode, int64_t* result);
  tresult(VST3_ABI* tell)(void* self, int64_t* pos);
};
using IBStream = Interface<IBStreamVtbl>;

inline constexpr size_t kSlot = sizeof(void*);
static_assert(sizeof(TUID) == 16 && alignof(TUID) == 1);
static_assert(sizeof(String128) == 256);
static_assert(sizeof(FUnknownVtbl) == 3 * kSlot && offsetof(FUnknownVtbl, release) == 2 * kSlot);
static_assert(sizeof(IPluginBaseVtbl) == 5 * kSlot &&
              offsetof(IPluginBaseVtbl, initialize) == 3 * kSlot &&
              offsetof(IPluginBaseVtbl, terminate) == 4 * kSlot);
static_assert(sizeof(IBStreamVtbl) == 7 * kSlot && offsetof(IBStreamVtbl, read) == 3 * kSlot &&
              offsetof(IBStreamVtbl, write) == 4 * kSlot &&
              offsetof(IBStreamVtbl, seek) == 5 * kSlot &&
              offsetof(IBStreamVtbl, tell) == 6 * kSlot);
static_assert(sizeof(FUnknown) == sizeof(void*));

}  // namespace vst3
