#!/usr/bin/env bash
# The plug-ins in real hosts and tools (ctest label hosts): the LV2 description through
# lv2_validate, lv2apply against the command-line tool, and a headless Ardour session
# exported and compared with lv2apply. Installs the hosts group first; reuses the plain
# build when there is one. About half a minute on two cores after the plain build.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh hosts
build="${HG_HOSTS_BUILD:-build/plain}"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
# Configured again so that tools installed since the first configure are found.
cmake "$build" >/dev/null
cmake --build "$build" -j"$HG_JOBS"
ctest --test-dir "$build" --output-on-failure -j"$HG_JOBS" -L hosts
