/* SPDX-License-Identifier: MIT */
/* The one loader of the built library by path, as a host loads it: dlopen/dlsym on Linux,
 * LoadLibrary/GetProcAddress on Windows; then the nine C functions and the effect's entry
 * point looked up by their exported names. Valid C (the C test) and C++; for C++ test
 * programs built with HG_LIBRARY_PATH, hgtest::TLibrary opens it once per program. */
#ifndef HG_DYNLOAD_H
#define HG_DYNLOAD_H

#include <stddef.h>
#include <string.h>

#include "harrowgleam.h"

#if defined(_WIN32)
#include <windows.h>
typedef HMODULE hg_library;
static inline hg_library hg_library_open(const char* path) { return LoadLibraryA(path); }
static inline void* hg_library_symbol(hg_library lib, const char* name) {
  return (void*)GetProcAddress(lib, name);
}
static inline void hg_library_close(hg_library lib) { FreeLibrary(lib); }
#else
#include <dlfcn.h>
typedef void* hg_library;
static inline hg_library hg_library_open(const char* path) {
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
static inline void* hg_library_symbol(hg_library lib, const char* name) { return dlsym(lib, name); }
static inline void hg_library_close(hg_library lib) { dlclose(lib); }
#endif

/* The library's exports, each null until found. */
typedef struct hg_exports {
  hg_library handle;
  HG_Instance*(HG_CALL* Create)(void);
  void(HG_CALL* Release)(HG_Instance*);
  uint8_t(HG_CALL* OnStart)(HG_Instance*, int32_t, int32_t);
  int32_t(HG_CALL* Process)(HG_Instance*, const float* const*, float* const*, int32_t);
  uint8_t(HG_CALL* OnStop)(HG_Instance*, uint8_t, float* const*, int32_t, int32_t*);
  int32_t(HG_CALL* FlushBuffers)(HG_Instance*, const float* const*, int32_t, int32_t, float* const*,
                                 int32_t);
  int32_t(HG_CALL* GetSizeDelayLine)(HG_Instance*, int32_t);
  int32_t(HG_CALL* GetNumSamplesInDelayLine)(HG_Instance*);
  void(HG_CALL* SetParameters)(HG_Instance*, float, float, int32_t);
  /* The effect's entry point, left untyped: each host casts it to its own declaration. */
  void* VSTPluginMain;
} hg_exports;

/* Looks name up into the function pointer at slot; 1 when found. */
static inline int hg_find(hg_library lib, const char* name, void* slot) {
  void* symbol = hg_library_symbol(lib, name);
  memcpy(slot, &symbol, sizeof symbol);
  return symbol != NULL;
}

/* Opens the library at path and looks up its exports. Returns NULL when it opened and
 * all nine C functions were found (VSTPluginMain stays null in a library without the
 * effect); else what is missing: the path when it does not open, or the first C function
 * not exported. */
static inline const char* hg_exports_open(const char* path, hg_exports* api) {
  memset(api, 0, sizeof *api);
  api->handle = hg_library_open(path);
  if (api->handle == NULL) return path;
  if (!hg_find(api->handle, "HG_Create", &api->Create)) return "HG_Create";
  if (!hg_find(api->handle, "HG_Release", &api->Release)) return "HG_Release";
  if (!hg_find(api->handle, "HG_OnStart", &api->OnStart)) return "HG_OnStart";
  if (!hg_find(api->handle, "HG_Process", &api->Process)) return "HG_Process";
  if (!hg_find(api->handle, "HG_OnStop", &api->OnStop)) return "HG_OnStop";
  if (!hg_find(api->handle, "HG_FlushBuffers", &api->FlushBuffers)) return "HG_FlushBuffers";
  if (!hg_find(api->handle, "HG_GetSizeDelayLine", &api->GetSizeDelayLine)) {
    return "HG_GetSizeDelayLine";
  }
  if (!hg_find(api->handle, "HG_GetNumSamplesInDelayLine", &api->GetNumSamplesInDelayLine)) {
    return "HG_GetNumSamplesInDelayLine";
  }
  if (!hg_find(api->handle, "HG_SetParameters", &api->SetParameters)) return "HG_SetParameters";
  api->VSTPluginMain = hg_library_symbol(api->handle, "VSTPluginMain");
  return NULL;
}

static inline void hg_exports_close(hg_exports* api) {
  if (api->handle != NULL) hg_library_close(api->handle);
  memset(api, 0, sizeof *api);
}

#if defined(__cplusplus) && defined(HG_LIBRARY_PATH)
#include <cstdlib>
#include <cstring>

namespace hgtest {

// The built library, opened once per program from HG_LIBRARY_PATH (the path the build
// gave; HG_LIBRARY in the environment wins) and kept open to the end.
struct TLibrary : hg_exports {
  const char* path = nullptr;
  const char* missing = nullptr;  // what hg_exports_open found missing, or null

  static const TLibrary& Get() {
    static const TLibrary library;
    return library;
  }

  // Every C function and the effect's entry point are there.
  bool Complete() const { return missing == nullptr && VSTPluginMain != nullptr; }

  // The effect's entry point as the host's own declaration of it.
  template <class Entry>
  Entry PluginMain() const {
    Entry entry;
    static_assert(sizeof entry == sizeof VSTPluginMain, "a function pointer is an address");
    std::memcpy(&entry, &VSTPluginMain, sizeof entry);
    return entry;
  }

 private:
  TLibrary() : hg_exports() {
    const char* fromEnvironment = std::getenv("HG_LIBRARY");
    path = fromEnvironment != nullptr ? fromEnvironment : HG_LIBRARY_PATH;
    missing = hg_exports_open(path, this);
  }
};

}  // namespace hgtest
#endif

#endif /* HG_DYNLOAD_H */
