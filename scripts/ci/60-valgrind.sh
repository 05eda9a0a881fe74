#!/usr/bin/env bash
# Valgrind memcheck of the plain build: the C interface test, the effect's tests, the
# CLAP plug-in's tests, the engine tests, the threads test and two minutes of the soak, each clean of invalid
# accesses, uses of uninitialised values and leaks.
set -euo pipefail
cd "$HG_ROOT"
build="${HG_VALGRIND_BUILD:-build/plain}"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"${HG_JOBS:-2}" --target hg_capi_test hg_vst_tests hg_clap_tests \
  hg_clap_entry_tests hg_engine_tests hg_thread_tests hg_soak_test
lib="$build/module/harrowgleam.so"

status=0
check() {
  local name=$1
  shift
  local log="$build/valgrind-$name.log"
  if valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --track-origins=yes --log-file="$log.vg" "$@" >"$log" 2>&1; then
    echo "$name: clean ($(grep -E 'ERROR SUMMARY' "$log.vg" | sed 's/==[0-9]*== //'))"
  else
    echo "$name: FAILED"
    tail -n 20 "$log"
    grep -v '^==[0-9]*== *$' "$log.vg" | head -n 80
    status=1
  fi
}

check capi "$build/tests/capi/hg_capi_test" "$lib"
check vst "$build/tests/vst/hg_vst_tests"
check clap "$build/tests/clap/hg_clap_tests"
check clap-entry "$build/tests/clap/hg_clap_entry_tests"
# Valgrind's allocator cannot throw std::bad_alloc, so the two tests that exhaust memory
# on purpose run only outside it.
check engine "$build/tests/engine/hg_engine_tests" \
  --gtest_filter=-Limiter.StartFailsCleanlyWhenMemoryRunsOut:Limiter.DrainWithoutMemoryStopsAndDeliversNothing
check threads "$build/tests/threads/hg_thread_tests"
export HG_SOAK_SECONDS=120
check soak "$build/tests/soak/hg_soak_test"
exit $status
