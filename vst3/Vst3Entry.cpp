// SPDX-License-Identifier: MIT
// The module's ways in: GetPluginFactory, and ModuleEntry/ModuleExit (Linux) or
// InitDll/ExitDll (Windows); and its factory, one static object answering
// IPluginFactory, IPluginFactory2 and IPluginFactory3, with the plug-in's one class.
#include <atomic>
#include <mutex>

#include "Vst3ClassInfo.h"
#include "Vst3Factory.h"
#include "Vst3Plugin.h"
#include "Vst3Text.h"

#if defined(_WIN32)
#define VST3_EXPORT
#else
#define VST3_EXPORT __attribute__((visibility("default")))
#endif

namespace {

using namespace vst3;

// References the hosts hold on the factory: counted, but the object is static and
// never freed.
std::atomic<uint32_t> g_factoryRefs{0};

// Entries not yet undone by an exit.
std::mutex g_entryLock;
int32_t g_entryCount = 0;

tresult VST3_ABI FactoryQueryInterface(void* self, const TUID* iid, void** obj);
uint32_t VST3_ABI FactoryAddRef(void*) { return g_factoryRefs.fetch_add(1) + 1; }
uint32_t VST3_ABI FactoryRelease(void*) {
  uint32_t count = g_factoryRefs.load();
  // Never below zero, whatever a host releases too often.
  while (count > 0 && !g_factoryRefs.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0 ? count - 1 : 0;
}

tresult VST3_ABI GetFactoryInfo(void*, PFactoryInfo* info) {
  if (info == nullptr) {
    return kInvalidArgument;
  }
  CopyToChars(info->vendor, kHgVst3Vendor, sizeof info->vendor);
  CopyToChars(info->url, kHgVst3Url, sizeof info->url);
  CopyToChars(info->email, kHgVst3Email, sizeof info->email);
  info->flags = kFactoryUnicode;
  return kResultOk;
}

int32_t VST3_ABI CountClasses(void*) { return 1; }

// The fields the three class records share: the class, how many instances, its category.
template <typename TRecord>
void FillClassIdentity(TRecord* info) {
  info->cid = kHgVst3ClassId;
  info->cardinality = kManyInstances;
  CopyToChars(info->category, kHgVst3Category, sizeof info->category);
}

tresult VST3_ABI GetClassInfo(void*, int32_t index, PClassInfo* info) {
  if (info == nullptr || index != 0) {
    return kInvalidArgument;
  }
  FillClassIdentity(info);
  CopyToChars(info->name, kHgVst3ClassName, sizeof info->name);
  return kResultOk;
}

tresult VST3_ABI GetClassInfo2(void*, int32_t index, PClassInfo2* info) {
  if (info == nullptr || index != 0) {
    return kInvalidArgument;
  }
  FillClassIdentity(info);
  CopyToChars(info->name, kHgVst3ClassName, sizeof info->name);
  // The processor is its own controller: not distributable.
  info->classFlags = 0;
  CopyToChars(info->subCategories, kHgVst3SubCategories, sizeof info->subCategories);
  CopyToChars(info->vendor, kHgVst3Vendor, sizeof info->vendor);
  CopyToChars(info->version, kHgVst3Version, sizeof info->version);
  CopyToChars(info->sdkVersion, kHgVst3SdkVersion, sizeof info->sdkVersion);
  return kResultOk;
}

tresult VST3_ABI GetClassInfoUnicode(void*, int32_t index, PClassInfoW* info) {
  if (info == nullptr || index != 0) {
    return kInvalidArgument;
  }
  FillClassIdentity(info);
  CopyToUtf16(info->name, kHgVst3ClassName, 64);
  info->classFlags = 0;
  CopyToChars(info->subCategories, kHgVst3SubCategories, sizeof info->subCategories);
  CopyToUtf16(info->vendor, kHgVst3Vendor, 64);
  CopyToUtf16(info->version, kHgVst3Version, 64);
  CopyToUtf16(info->sdkVersion, kHgVst3SdkVersion, 64);
  return kResultOk;
}

tresult VST3_ABI CreateInstance(void*, FIDString cid, FIDString iid, void** obj) {
  if (obj == nullptr) {
    return kInvalidArgument;
  }
  *obj = nullptr;
  if (!SameTuid(cid, kHgVst3ClassId) || iid == nullptr) {
    return kNoInterface;
  }
  return CreateVst3Limiter(iid, obj);
}

// The plug-in takes nothing from the host's context at this level: accepted, not kept.
tresult VST3_ABI SetHostContext(void*, FUnknown*) { return kResultOk; }

const IPluginFactoryVtbl kFactoryVtbl = {
    {FactoryQueryInterface, FactoryAddRef, FactoryRelease},
    GetFactoryInfo,
    CountClasses,
    GetClassInfo,
    CreateInstance,
    GetClassInfo2,
    GetClassInfoUnicode,
    SetHostContext,
};
Interface<IPluginFactoryVtbl> g_factory = {&kFactoryVtbl};

tresult VST3_ABI FactoryQueryInterface(void* self, const TUID* iid, void** obj) {
  if (obj == nullptr) {
    return kInvalidArgument;
  }
  if (SameTuid(iid, kFUnknownIid) || SameTuid(iid, kIPluginFactoryIid) ||
      SameTuid(iid, kIPluginFactory2Iid) || SameTuid(iid, kIPluginFactory3Iid)) {
    FactoryAddRef(self);
    *obj = self;
    return kResultOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

// Counted: the last exit undoes the first entry. Nothing is loaded either way.
bool Enter() {
  const std::lock_guard<std::mutex> guard(g_entryLock);
  ++g_entryCount;
  return true;
}

bool Leave() {
  const std::lock_guard<std::mutex> guard(g_entryLock);
  if (g_entryCount == 0) {
    return false;
  }
  --g_entryCount;
  return true;
}

}  // namespace

// Any thread. The factory with one reference for the caller.
extern "C" VST3_EXPORT void* VST3_ABI GetPluginFactory() {
  FactoryAddRef(&g_factory);
  return &g_factory;
}

#if defined(_WIN32)
extern "C" VST3_EXPORT bool InitDll() { return Enter(); }
extern "C" VST3_EXPORT bool ExitDll() { return Leave(); }
#else
// Right after the host loads the file, with its handle (not used), and before it
// unloads it; false for an exit without an entry.
extern "C" VST3_EXPORT bool ModuleEntry(void* sharedLibraryHandle) {
  (void)sharedLibraryHandle;
  return Enter();
}
extern "C" VST3_EXPORT bool ModuleExit() { return Leave(); }
#endif
