# SPDX-License-Identifier: MIT
# Cross-building for 64-bit Windows with Debian's mingw-w64 (x86_64-w64-mingw32).
#   cmake -S . -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix thread model is used (std::thread in the tests needs it); the C and C++
# run-times and winpthread are linked statically, so the DLL and the test programs need
# only KERNEL32.dll and msvcrt.dll. Test programs run through Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HG_MINGW_TRIPLE x86_64-w64-mingw32)
set(HG_MINGW_THREADS posix CACHE STRING "mingw-w64 thread model variant of the compilers (posix or win32)")

set(CMAKE_C_COMPILER ${HG_MINGW_TRIPLE}-gcc-${HG_MINGW_THREADS})
set(CMAKE_CXX_COMPILER ${HG_MINGW_TRIPLE}-g++-${HG_MINGW_THREADS})
set(CMAKE_RC_COMPILER ${HG_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${HG_MINGW_TRIPLE}-gcc-ar-${HG_MINGW_THREADS} CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${HG_MINGW_TRIPLE}-gcc-ranlib-${HG_MINGW_THREADS} CACHE FILEPATH "Archive indexer")
set(CMAKE_OBJDUMP ${HG_MINGW_TRIPLE}-objdump CACHE FILEPATH "Object dumper")

set(CMAKE_FIND_ROOT_PATH /usr/${HG_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No run-time DLLs of the compiler: everything it brings is linked into each binary.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and GoogleTest's test discovery run the programs through Wine (cmake/wine-run.sh).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(HG_WINE_PROGRAM NAMES wine wine64)
  if(HG_WINE_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        sh ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${HG_WINE_PROGRAM} ${CMAKE_BINARY_DIR})
  endif()
endif()
