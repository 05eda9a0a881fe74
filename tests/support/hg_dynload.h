/* Loads the built library by path and looks up its exported names, as a host does:
 * dlopen/dlsym on Linux, LoadLibrary/GetProcAddress on Windows. Valid C and C++. */
#ifndef HG_DYNLOAD_H
#define HG_DYNLOAD_H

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
static inline void* hg_library_symbol(hg_library lib, const char* name) {
  return dlsym(lib, name);
}
static inline void hg_library_close(hg_library lib) { dlclose(lib); }
#endif

#endif /* HG_DYNLOAD_H */
