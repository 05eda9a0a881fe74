// SPDX-License-Identifier: MIT
#pragma once

// The module's factory: IPluginFactory, IPluginFactory2 and IPluginFactory3 (each extends
// the one before) and the records that describe the factory and its classes. Natural
// alignment, the same on Linux and Windows; checked below.

#include "Vst3Base.h"

namespace vst3 {

inline constexpr TUID kIPluginFactoryIid = MakeTuid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr TUID kIPluginFactory2Iid =
    MakeTuid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr TUID kIPluginFactory3Iid =
    MakeTuid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);

enum : int32_t {
  kFactoryNoFlags = 0,
  kFactoryClassesDiscardable = 1,
  kFactoryComponentNonDiscardable = 8,
  kFactoryUnicode = 16,
};
inline constexpr int32_t kManyInstances = 0x7FFFFFFF;
enum : uint32_t { kClassDistributable = 1, kClassSimpleModeSupported = 2 };

struct PFactoryInfo {
  char vendor[64];
  char url[256];
  char email[128];
  int32_t flags;
};

struct PClassInfo {
  TUID cid;
  int32_t cardinality;
  char category[32];
  char name[64];
};

struct PClassInfo2 {
  TUID cid;
  int32_t cardinality;
  char category[32];
  char name[64];
  uint32_t classFlags;
  char subCategories[128];
  char vendor[64];
  char version[64];
  char sdkVersion[64];
};

struct PClassInfoW {
  TUID cid;
  int32_t cardinality;
  char category[32];
  char16 name[64];
  uint32_t classFlags;
  char subCategories[128];
  char16 vendor[64];
  char16 version[64];
  char16 sdkVersion[64];
};

struct IPluginFactoryVtbl {
  FUnknownVtbl unknown;
  tresult(VST3_ABI* getFactoryInfo)(void* self, PFactoryInfo* info);
  int32_t(VST3_ABI* countClasses)(void* self);
  tresult(VST3_ABI* getClassInfo)(void* self, int32_t index, PClassInfo* info);
  tresult(VST3_ABI* createInstance)(void* self, FIDString cid, FIDString iid, void** obj);
  // IPluginFactory2
  tresult(VST3_ABI* getClassInfo2)(void* self, int32_t index, PClassInfo2* info);
  // IPluginFactory3
  tresult(VST3_ABI* getClassInfoUnicode)(void* self, int32_t index, PClassInfoW* info);
  tresult(VST3_ABI* setHostContext)(void* self, FUnknown* context);
};

static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4 &&
              offsetof(PFactoryInfo, url) == 64 && offsetof(PFactoryInfo, email) == 320 &&
              offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, cardinality) == 16 &&
              offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4 &&
              offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4 &&
              offsetof(PClassInfoW, name) == 52 && offsetof(PClassInfoW, classFlags) == 180 &&
              offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
              offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568);
static_assert(sizeof(IPluginFactoryVtbl) == 10 * kSlot &&
              offsetof(IPluginFactoryVtbl, getFactoryInfo) == 3 * kSlot &&
              offsetof(IPluginFactoryVtbl, createInstance) == 6 * kSlot &&
              offsetof(IPluginFactoryVtbl, getClassInfo2) == 7 * kSlot &&
              offsetof(IPluginFactoryVtbl, getClassInfoUnicode) == 8 * kSlot &&
              offsetof(IPluginFactoryVtbl, setHostContext) == 9 * kSlot);

}  // namespace vst3
