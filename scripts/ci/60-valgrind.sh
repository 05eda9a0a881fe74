#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Valgrind memcheck of the plain build: the C interface test, the effect's tests, the
# CLAP and VST 3 plug-ins' tests, the engine tests, the threads test, the LV2 plug-ins in the lilv test host and two minutes
# of the soak, each clean of invalid accesses, uses of uninitialised values and leaks.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh valgrind
build=build/plain
hg_configure_plain
cmake --build "$build" -j"$HG_JOBS" --target hg_capi_test hg_vst_tests hg_clap_tests \
  hg_clap_entry_tests hg_vst3_tests hg_engine_tests hg_thread_tests hg_soak_test hg_lv2_host_tests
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
check vst3 "$build/tests/vst3/hg_vst3_tests"
# Left out here, run by the plain stage: the two tests that make a start and a drain run
# out of memory, in a child process capped at 256 MiB of address space. Under Valgrind
# neither can work: its operator new aborts the program instead of throwing
# std::bad_alloc ("Valgrind cannot throw exceptions"), and its own memory counts against
# the cap, so the child's set-up already fails. A renamed test would run here and fail.
check engine "$build/tests/engine/hg_engine_tests" \
  --gtest_filter=-Limiter.StartFailsCleanlyWhenMemoryRunsOut:Limiter.DrainWithoutMemoryStopsAndDeliversNothing
check threads "$build/tests/threads/hg_thread_tests"
check lv2 "$build/tests/lv2/hg_lv2_host_tests"
export HG_SOAK_SECONDS=120
check soak "$build/tests/soak/hg_soak_test"
exit $status
