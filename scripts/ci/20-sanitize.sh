#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# AddressSanitizer and UndefinedBehaviorSanitizer build of every test (GCC's run-times,
# which come with the compiler), with the tools the command-line tests use (group tools).
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh base tools
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_SANITIZE=address,undefined \
  -DHG_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j"$HG_JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  hg_ctest --test-dir build/asan --output-on-failure -j"$HG_JOBS" -LE 'slow|nosan'
