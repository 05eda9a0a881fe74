#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a cross-built Windows program under Wine, headless, as the test emulator of the
# mingw-w64 tool chain: no debug chatter, no Mono or Gecko install prompts, a throw-away
# Wine prefix inside the build folder unless WINEPREFIX says otherwise, and the build's
# module folder on the DLL search path so programs linked to harrowgleam.dll find it.
#   wine-run.sh <wine> <build folder> <program.exe> [arguments...]
wine=$1
build=$2
shift 2
: "${WINEPREFIX:=$build/wineprefix}"
: "${WINEDEBUG:=-all}"
: "${WINEDLLOVERRIDES:=mscoree,mshtml=}"
WINEPATH="Z:$(printf '%s' "$build/module" | tr / '\\')${WINEPATH:+;$WINEPATH}"
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES WINEPATH
unset DISPLAY WAYLAND_DISPLAY
exec "$wine" "$@"
