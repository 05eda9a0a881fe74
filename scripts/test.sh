#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: the plain build, the sanitizer builds, the Windows build
# under Wine, the fuzzers, Valgrind, the real hosts, the package and a brand-new Debian
# root. Each stage is one script in scripts/ci/, run in name order, that installs what it
# needs (scripts/setup.sh) and runs on its own as well. Set HG_STAGES to a space-separated
# list of stage names (e.g. "10-plain 20-sanitize") to run only those.
# A stage that cannot run on this machine (exit status 77) is counted as skipped, never
# as passed. What the tests' programs leave (Wine's prefix, caches, temporary files) is
# kept under build/scratch and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

export HG_SCRATCH="$PWD/build/scratch"
export WINEPREFIX="$HG_SCRATCH/wine" XDG_CACHE_HOME="$HG_SCRATCH/cache" TMPDIR="$HG_SCRATCH/tmp"
# Wine's menu entries and the like: the configuration and data folders too.
export XDG_CONFIG_HOME="$HG_SCRATCH/config" XDG_DATA_HOME="$HG_SCRATCH/data"
mkdir -p "$XDG_CACHE_HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
cleanup() {
  # A Wine server started for the scratch prefix goes with it.
  if [ -d "$WINEPREFIX" ] && command -v wineserver >/dev/null 2>&1; then
    wineserver -k >/dev/null 2>&1 || true
  fi
  rm -rf "$HG_SCRATCH"
}
trap cleanup EXIT

failed=()
skipped=()
passed=0
for stage in scripts/ci/[0-9][0-9]-*.sh; do
  name=$(basename "$stage" .sh)
  if [ -n "${HG_STAGES:-}" ] && [[ " $HG_STAGES " != *" $name "* ]]; then
    continue
  fi
  echo "=== stage $name ==="
  start=$(date +%s)
  status=0
  bash "$stage" || status=$?
  took=$(( $(date +%s) - start ))
  if [ "$status" -eq 0 ]; then
    echo "=== stage $name passed ($took s) ==="
    passed=$((passed + 1))
  elif [ "$status" -eq 77 ]; then
    echo "=== stage $name skipped ($took s) ==="
    skipped+=("$name")
  else
    echo "=== stage $name FAILED ($took s) ==="
    failed+=("$name")
  fi
done

[ ${#skipped[@]} -gt 0 ] && echo "skipped stages: ${skipped[*]}"
[ ${#failed[@]} -gt 0 ] && echo "failed stages: ${failed[*]}"
echo "stages: ${passed} passed, ${#failed[@]} failed, ${#skipped[@]} skipped"
[ ${#failed[@]} -eq 0 ]
