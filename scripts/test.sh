#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs every test: the plain build, the sanitizer builds, the Windows build
# under Wine, the fuzzers, Valgrind and the real hosts. Each stage is one script in
# scripts/ci/, run in name order, that installs what it needs (scripts/setup.sh) and runs
# on its own as well. Set HG_STAGES to a space-separated list of stage names (e.g.
# "10-plain 20-sanitize") to run only those.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=()
passed=0
for stage in scripts/ci/[0-9][0-9]-*.sh; do
  name=$(basename "$stage" .sh)
  if [ -n "${HG_STAGES:-}" ] && [[ " $HG_STAGES " != *" $name "* ]]; then
    continue
  fi
  echo "=== stage $name ==="
  start=$(date +%s)
  if bash "$stage"; then
    echo "=== stage $name passed ($(( $(date +%s) - start )) s) ==="
    passed=$((passed + 1))
  else
    echo "=== stage $name FAILED ($(( $(date +%s) - start )) s) ==="
    failed+=("$name")
  fi
done

[ ${#failed[@]} -gt 0 ] && echo "failed stages: ${failed[*]}"
echo "stages: ${passed} passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
