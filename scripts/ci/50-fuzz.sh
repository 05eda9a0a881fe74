#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# libFuzzer targets (clang, AddressSanitizer, UndefinedBehaviorSanitizer): the C interface,
# the effect's dispatcher, the engine's Process with the ceiling check, and the CLAP and
# VST 3 plug-ins (call order, parameter events and points, state streams, texts). Every kept
# crash input in fuzz/regressions/<target>/ is run once, then each target fuzzes for
# HG_FUZZ_SECONDS (60) from a copy of its seed corpus in fuzz/corpus/<target>/. A crash
# is copied to build/fuzz/crashes/ and printed in base64, ready to be kept as a regression.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh sanitize
seconds="${HG_FUZZ_SECONDS:-60}"
targets=(capi process vst clap vst3)

CC=clang CXX=clang++ cmake -S . -B build/fuzz -DHG_FUZZ=ON -DHG_BUILD_TESTS=OFF \
  -DHG_BUILD_BENCH=OFF -DHG_BUILD_CLI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j"$HG_JOBS" --target hg_fuzzers

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build/fuzz/crashes
status=0

for target in "${targets[@]}"; do
  bin="$HG_ROOT/build/fuzz/fuzz/hg_fuzz_$target"
  shopt -s nullglob
  kept=(fuzz/regressions/"$target"/*)
  shopt -u nullglob
  if [ ${#kept[@]} -gt 0 ]; then
    if "$bin" "${kept[@]}" >"$work/$target-regressions.log" 2>&1; then
      echo "$target: ${#kept[@]} kept inputs pass"
    else
      echo "$target: a kept input fails"
      tail -n 40 "$work/$target-regressions.log"
      status=1
    fi
  fi
done

# One fuzzer per core while there are cores for all, else one after the other.
fuzz_one() {
  local target=$1
  local bin="$HG_ROOT/build/fuzz/fuzz/hg_fuzz_$target"
  mkdir -p "$work/corpus-$target" "$work/artifacts-$target"
  cp fuzz/corpus/"$target"/* "$work/corpus-$target/" 2>/dev/null || true
  if (cd "$work" && "$bin" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$work/artifacts-$target/" "$work/corpus-$target" \
        >"$work/$target.log" 2>&1); then
    echo "$target: $(grep -E 'stat::number_of_executed_units' "$work/$target.log" | awk '{print $2}') runs in ${seconds} s, no fault"
  else
    echo "$target: FAULT"
    grep -E -A30 'ERROR|fuzzer:|runtime error' "$work/$target.log" | head -n 60
    for crash in "$work/artifacts-$target"/*; do
      [ -f "$crash" ] || continue
      cp "$crash" "build/fuzz/crashes/$target-$(basename "$crash")"
      echo "input $(basename "$crash") (base64): $(base64 -w0 "$crash")"
    done
    return 1
  fi
}

if [ "$HG_JOBS" -ge ${#targets[@]} ]; then
  pids=()
  for target in "${targets[@]}"; do
    fuzz_one "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
else
  for target in "${targets[@]}"; do
    fuzz_one "$target" || status=1
  done
fi
exit $status
