#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy's bugprone, performance, modernize and readability checks over the product's
# own sources, as errors (.clang-tidy lists the checks left out and why).
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh tidy python   # python: the headers the Python extension is checked with
hg_configure_plain
mapfile -t sources < <(git ls-files 'engine/*.cpp' 'capi/*.cpp' 'vst/*.cpp' 'clap/*.cpp' 'cli/*.cpp' 'lv2/*.cpp' 'scales/*.cpp' 'filters/*.cpp' 'effect/*.cpp' 'vst3/*.cpp' 'python/src/*.cpp')
log=build/plain/clang-tidy.log
if printf '%s\n' "${sources[@]}" | xargs -P "$HG_JOBS" -n 4 clang-tidy -p build/plain --quiet >"$log" 2>&1; then
  echo "clang-tidy: ${#sources[@]} files clean"
else
  grep -E 'warning:|error:' -A3 "$log" | head -n 80
  exit 1
fi
