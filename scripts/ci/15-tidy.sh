#!/usr/bin/env bash
# clang-tidy's bugprone checks over the product's own sources (see .clang-tidy).
set -euo pipefail
cd "$HG_ROOT"
[ -f build/plain/compile_commands.json ] || cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release >/dev/null
mapfile -t sources < <(git ls-files 'engine/*.cpp' 'capi/*.cpp' 'vst/*.cpp' 'clap/*.cpp' 'cli/*.cpp')
log=build/plain/clang-tidy.log
if printf '%s\n' "${sources[@]}" | xargs -P "$HG_JOBS" -n 4 clang-tidy -p build/plain --quiet >"$log" 2>&1; then
  echo "clang-tidy: ${#sources[@]} files clean"
else
  grep -E 'warning:|error:' -A3 "$log" | head -n 80
  exit 1
fi
