# SPDX-License-Identifier: MIT
# Sourced by every stage in this folder: strict mode, the project root as the working
# folder and HG_ROOT, and the one default job count (HG_JOBS, else the number of cores).
# A stage runs on its own from the project root: bash scripts/ci/NN-name.sh
# Each stage first installs the setup group it needs (scripts/setup.sh names them).
set -euo pipefail
HG_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$HG_ROOT"
HG_JOBS="${HG_JOBS:-$(nproc)}"

# What the tests' programs leave behind (Wine's prefix, font caches, temporary files) goes
# under build/scratch, not into the home and temporary folders; scripts/test.sh removes it
# at the end. A stage that needs a prefix of its own sets it.
HG_SCRATCH="${HG_SCRATCH:-$HG_ROOT/build/scratch}"
export WINEPREFIX="${WINEPREFIX:-$HG_SCRATCH/wine}"
export XDG_CACHE_HOME="${XDG_CACHE_HOME:-$HG_SCRATCH/cache}"
export TMPDIR="${TMPDIR:-$HG_SCRATCH/tmp}"
export XDG_CONFIG_HOME="${XDG_CONFIG_HOME:-$HG_SCRATCH/config}" XDG_DATA_HOME="${XDG_DATA_HOME:-$HG_SCRATCH/data}"
mkdir -p "$XDG_CACHE_HOME" "$TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

# A stage that cannot run here ends through this: scripts/test.sh counts it as skipped.
HG_SKIP_STATUS=77
hg_skip() {
  echo "$(basename "$0" .sh): SKIPPED: $*"
  exit "$HG_SKIP_STATUS"
}

# The plain optimised tree, build/plain, as the plain stage builds it; the stages that
# reuse it (clang-tidy, Windows for the Linux digest, Valgrind, hosts) configure it
# through here when the plain stage has not run first.
hg_configure_plain() {
  cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release >/dev/null
}

# ctest with the given arguments, then a look at what it skipped. A test that skips for
# want of a tool ("... is not installed") fails the stage in CI (CI set, as CI runs
# .ci/run) or with HG_STRICT_TOOLS=1, since each stage installs what its tests use;
# elsewhere it is named in a warning. Other skips (a run too quick to interrupt) are named.
hg_ctest() {
  local dir=$2 junit
  [ "$1" = --test-dir ] || { echo "hg_ctest: --test-dir DIR first" >&2; return 2; }
  junit="$HG_ROOT/$dir/ctest-junit.xml"
  rm -f "$junit"
  ctest "$@" --output-junit "$junit"
  [ -f "$junit" ] || return 0
  local skipped missing
  # One line per skipped test: its name, a tab, its output's first "not installed" line.
  skipped=$(awk '
    /<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7)
                   notrun = ($0 ~ /status="notrun"/); why = "" }
    notrun && why == "" && /not installed/ { why = $0; gsub(/^[[:space:]]*(<system-out>)?/, "", why) }
    /<\/testcase>/ { if (notrun) print name "\t" why; notrun = 0 }' "$junit")
  [ -n "$skipped" ] || return 0
  missing=$(awk -F'\t' '$2 != ""' <<<"$skipped")
  awk -F'\t' '$2 == "" { print "skipped (not for want of a tool): " $1 }' <<<"$skipped"
  [ -n "$missing" ] || return 0
  awk -F'\t' '{ print "skipped for want of a tool: " $1 ": " $2 }' <<<"$missing"
  if [ -n "${CI:-}" ] && [ "${CI:-}" != false ] || [ "${HG_STRICT_TOOLS:-0}" = 1 ]; then
    echo "a tool this stage installs was not found: in CI a test may not skip for want of it"
    return 1
  fi
  echo "warning: the tests above ran without their tool (bash scripts/setup.sh installs it)"
}
