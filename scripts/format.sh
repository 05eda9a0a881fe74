#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lays out the tracked C and C++ sources by .clang-format with Debian's clang-format-14
# (the setup group "format"); the fuzzers' corpora are data and are left alone.
#   bash scripts/format.sh          rewrites the files that differ
#   bash scripts/format.sh --check  rewrites nothing: lists the files that differ and
#                                   fails when there is any
set -euo pipefail
cd "$(dirname "$0")/.."
tool=clang-format-14
check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac
command -v "$tool" >/dev/null || bash scripts/setup.sh format
mapfile -t sources < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' ':!:fuzz/corpus/**')
differ=()
for f in "${sources[@]}"; do
  if ! "$tool" --style=file "$f" | cmp -s - "$f"; then
    differ+=("$f")
  fi
done
if [ "$check" -eq 1 ]; then
  if [ ${#differ[@]} -gt 0 ]; then
    printf '%s\n' "${differ[@]}"
    echo "format: ${#differ[@]} of ${#sources[@]} files differ from .clang-format" \
         "(bash scripts/format.sh rewrites them)" >&2
    exit 1
  fi
  echo "format: ${#sources[@]} files match .clang-format"
elif [ ${#differ[@]} -gt 0 ]; then
  "$tool" --style=file -i "${differ[@]}"
  printf 'formatted %s\n' "${differ[@]}"
fi
