#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The one-command demo on a fresh machine: installs what the build needs, builds the
# library and the command-line tool (nothing else), then limits the built-in test signal
# and writes the input, the output and a plot into DIR (default demo/ in the project),
# naming each by its full path.
#   bash scripts/demo.sh [DIR]
set -euo pipefail
caller=$(pwd)
cd "$(dirname "$0")/.."
# DIR relative to the folder the demo was started from; the default inside the project.
# Either way the paths printed are full ones.
dir="${1:-$PWD/demo}"
if [[ "$dir" != /* ]]; then
  dir="$caller/$dir"
fi
jobs="${HG_JOBS:-$(nproc)}"

bash scripts/setup.sh base
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release \
  -DHG_BUILD_TESTS=OFF -DHG_BUILD_BENCH=OFF -DHG_BUILD_CLI=ON >/dev/null
cmake --build build/release -j"$jobs" --target harrowgleam_cli
build/release/cli/harrowgleam demo "$dir"
dir=$(cd "$dir" && pwd)
echo "Wrote $dir/demo-input.wav and $dir/demo-output.wav."
echo "Open $dir/demo-plot.svg in a browser to see the limiting."
