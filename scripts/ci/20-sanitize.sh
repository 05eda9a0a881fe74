#!/usr/bin/env bash
# AddressSanitizer and UndefinedBehaviorSanitizer build of every test.
set -euo pipefail
cd "$HG_ROOT"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_SANITIZE=address,undefined \
  -DHG_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j"$HG_JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$HG_JOBS" -LE 'slow|nosan|hosts'
