#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# ThreadSanitizer build (GCC's run-time): the tests that run the effect's automation and
# processing on two threads at once, and separate instances on threads of their own.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh base
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_SANITIZE=thread \
  -DHG_BUILD_BENCH=OFF -DHG_BUILD_CLI=OFF >/dev/null
cmake --build build/tsan -j"$HG_JOBS"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  hg_ctest --test-dir build/tsan --output-on-failure -j"$HG_JOBS" -L tsan
