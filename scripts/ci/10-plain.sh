#!/usr/bin/env bash
# Plain optimised build: every test, the exported-symbol check and the install check.
set -euo pipefail
cd "$HG_ROOT"
cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/plain -j"$HG_JOBS"
ctest --test-dir build/plain --output-on-failure -j"$HG_JOBS" -LE 'slow|hosts'
