#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C and C++ sources against .clang-format (clang-format-14): lists the files that differ.
# Also the shell scripts' modes as git records them: one with a "#!" line is run, so it is
# executable; one without (common.sh) is sourced, so it is not.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh format
bash scripts/format.sh --check
wrong=0
while read -r mode _ _ file; do
  if [ "$(head -c 2 "$file")" = "#!" ]; then want=100755; else want=100644; fi
  if [ "$mode" != "$want" ]; then
    echo "mode: $file is $mode in git, want $want (git update-index --chmod=...)" >&2
    wrong=1
  fi
done < <(git ls-files -s -- '*.sh')
[ "$wrong" -eq 0 ] && echo "mode: the shell scripts' executable bits match their #! lines"
exit "$wrong"
