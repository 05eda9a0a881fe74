#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Windows build: harrowgleam.dll, the CLAP plug-in harrowgleam.clap and the VST 3 bundle's
# module cross-built with mingw-w64, their import and export tables checked, every test
# run under Wine (headless, with a throw-away prefix in the build folder), and the output
# digest of a fixed long stream through the C interface, the VST 2 effect, the CLAP and the
# VST 3 plug-ins compared with the Linux build's (the plain tree's, built here when the
# plain stage has not run).
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh windows
win=build/win
dll="$HG_ROOT/$win/module/harrowgleam.dll"
clap="$HG_ROOT/$win/clap/harrowgleam.clap"
vst3="$HG_ROOT/$win/vst3/harrowgleam.vst3"

cmake -S . -B "$win" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DHG_BUILD_TESTS=ON -DHG_BUILD_BENCH=OFF -DHG_BUILD_CLI=OFF >/dev/null
cmake --build "$win" -j"$HG_JOBS"

echo "--- harrowgleam.dll tables"
x86_64-w64-mingw32-objdump -p "$dll" | grep -E 'DLL Name:|^[[:space:]]+\[ *[0-9]+\] [A-Za-z_]'
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL="$dll" -DDEF_FILE=module/harrowgleam.def \
  -P tests/windows/CheckDllTables.cmake
echo "--- harrowgleam.clap tables"
x86_64-w64-mingw32-objdump -p "$clap" | grep -E 'DLL Name:|^[[:space:]]+\[ *[0-9]+\] [A-Za-z_]'
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL="$clap" -DDEF_FILE=clap/harrowgleam-clap.def \
  -DEXPORT_COUNT=1 -P tests/windows/CheckDllTables.cmake
echo "--- harrowgleam.vst3 tables"
x86_64-w64-mingw32-objdump -p "$vst3/Contents/x86_64-win/harrowgleam.vst3" |
  grep -E 'DLL Name:|^[[:space:]]+\[ *[0-9]+\] [A-Za-z_]'
cmake -DOBJDUMP=x86_64-w64-mingw32-objdump -DDLL="$vst3/Contents/x86_64-win/harrowgleam.vst3" \
  -DDEF_FILE=vst3/harrowgleam-vst3.def -DEXPORT_COUNT=3 -P tests/windows/CheckDllTables.cmake

export WINEPREFIX="$HG_ROOT/$win/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# One persistent Wine server for all test programs; it is ended however the stage ends.
trap 'wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true' EXIT
mkdir -p "$WINEPREFIX"
wineserver -p || true
# Creates the prefix on the first run (slow), and brings up Wine's services before the
# tests start: without this, test discovery of the first programs can overrun its time.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "--- creating the Wine prefix $WINEPREFIX"
fi
wineboot -i >/dev/null 2>&1

echo "--- tests under Wine"
hg_ctest --test-dir "$win" --output-on-failure -j"$HG_JOBS" -LE 'slow'

echo "--- output digest, Linux and Windows"
hg_configure_plain
cmake --build build/plain -j"$HG_JOBS" --target harrowgleam harrowgleam_clap harrowgleam_vst3 hg_digest
linux_digest=$(build/plain/tests/windows/hg_digest build/plain/module/harrowgleam.so \
  build/plain/clap/harrowgleam.clap build/plain/vst3/harrowgleam.vst3) ||
  { echo "the Linux digest program failed"; exit 1; }
# The Linux build again with the release levels in SSE2 where the processor has AVX2
# (the Windows build has the SSE2 form alone): both forms give the same output.
linux_sse2_digest=$(HG_NO_AVX2=1 build/plain/tests/windows/hg_digest build/plain/module/harrowgleam.so \
  build/plain/clap/harrowgleam.clap build/plain/vst3/harrowgleam.vst3) ||
  { echo "the Linux digest program failed with HG_NO_AVX2"; exit 1; }
if [ "$linux_digest" != "$linux_sse2_digest" ]; then
  echo "the Linux build's output with HG_NO_AVX2 differs"
  diff <(echo "$linux_digest") <(echo "$linux_sse2_digest") || true
  exit 1
fi
windows_digest=$(sh cmake/wine-run.sh wine "$HG_ROOT/$win" "$win/tests/windows/hg_digest.exe" "$dll" \
  "$clap" "$vst3" | tr -d '\r') || { echo "the Windows digest program failed under Wine"; exit 1; }
echo "linux:"
echo "$linux_digest"
echo "windows:"
echo "$windows_digest"
if [ "$linux_digest" != "$windows_digest" ]; then
  echo "the Windows build's output differs from the Linux build's"
  diff <(echo "$linux_digest") <(echo "$windows_digest") || true
  exit 1
fi
echo "digests identical"
