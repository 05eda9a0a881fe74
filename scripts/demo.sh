#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The one-command demo on a fresh machine: installs what the build needs, builds the
# library and the command-line tool (nothing else), then limits the built-in test signal
# and writes the input, the output and a plot into DIR (default demo/).
#   bash scripts/demo.sh [DIR]
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
dir="${1:-demo}"
if [ -n "${1:-}" ] && [[ "$dir" != /* ]]; then
  dir="$caller/$dir"
fi
jobs="${HG_JOBS:-$(nproc)}"

bash scripts/setup.sh base
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DHG_BUILD_TESTS=OFF -DHG_BUILD_BENCH=OFF -DHG_BUILD_CLI=ON >/dev/null
cmake --build build/release -j"$jobs" --target harrowgleam_cli
build/release/cli/harrowgleam demo "$dir"
echo "Open $dir/demo-plot.svg in a browser to see the limiting."
