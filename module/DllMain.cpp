// SPDX-License-Identifier: MIT
// Windows start-up of the library: records the module handle, succeeds for every reason.
#if defined(_WIN32)
#include <windows.h>

namespace {
HINSTANCE moduleHandle = nullptr;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reason;
  (void)reserved;
  moduleHandle = instance;
  return TRUE;
}
#endif
