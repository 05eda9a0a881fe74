#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build and the tests need, when any is missing.
#   bash scripts/setup.sh            everything every stage needs
#   bash scripts/setup.sh GROUP...   only those groups (base is always included)
# The groups, and the stages that need them (each stage in scripts/ci/ installs its own):
#   base      compiler (with GCC's sanitizer run-times), CMake, GoogleTest, Google
#             Benchmark, libsndfile, libebur128, the LV2 headers and lilv (the LV2 test
#             host): every stage; 10-plain, 20-sanitize and 30-tsan need no more
#   tidy      clang-tidy: 15-tidy
#   format    clang-format-14: scripts/format.sh
#   sanitize  clang with its sanitizer run-times and libFuzzer: 25-clang, 50-fuzz
#   valgrind  Valgrind: 60-valgrind
#   windows   mingw-w64 and Wine (large): 40-windows
#   hosts     real hosts and tools for the plug-ins: Ardour (large), Qtractor's CLAP
#             scanner, lv2apply, the LV2 validator's sord_validate, ffmpeg (also the
#             command-line tool's loudness checks), Python (its JSON check), x42 dpl
#             and LSP Limiter (the latent peers of the automation session): 65-hosts
#   python    Python's headers, numpy, dask.distributed and pytest: 35-python, and the
#             package (whose Python extension is built against them)
#   package   the Debian packaging tools and lintian
set -euo pipefail

declare -A group=(
  [base]="cmake make g++ pkg-config file googletest libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev lv2-dev liblilv-dev libebur128-dev"
  [tidy]="clang-tidy"
  [format]="clang-format-14"
  [sanitize]="clang libclang-rt-14-dev"
  [valgrind]="valgrind"
  [windows]="mingw-w64 g++-mingw-w64-x86-64-posix wine wine64"
  [hosts]="ardour qtractor lilv-utils sordi ffmpeg python3 x42-plugins lsp-plugins-lv2"
  [python]="python3-dev python3-numpy python3-distributed python3-pytest"
  [package]="dpkg-dev fakeroot lintian"
)

wanted=("$@")
[ ${#wanted[@]} -eq 0 ] && wanted=("${!group[@]}")
packages=(${group[base]})
for g in "${wanted[@]}"; do
  [ -n "${group[$g]+x}" ] || { echo "setup.sh: unknown group '$g'" >&2; exit 2; }
  packages+=(${group[$g]})
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
