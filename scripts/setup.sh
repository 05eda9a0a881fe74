#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the build and the tests need, when any is missing.
#   bash scripts/setup.sh            everything every stage needs
#   bash scripts/setup.sh GROUP...   only those groups (base is always included)
# The groups, and the stages that need them (each stage in scripts/ci/ installs its own):
#   base      compiler (with GCC's sanitizer run-times), CMake, GoogleTest, Google
#             Benchmark, libsndfile, libebur128, the LV2 headers and lilv (the LV2 test
#             host): every stage and the demo; 30-tsan needs no more
#   tools     the programs the command-line tests compare with or run: ffmpeg and
#             ffprobe, sox, man, Python (the JSON check): 10-plain, 20-sanitize
#   tidy      clang-tidy: 15-tidy
#   format    clang-format-14: scripts/format.sh
#   sanitize  clang with its sanitizer run-times and libFuzzer: 25-clang, 50-fuzz
#   valgrind  Valgrind: 60-valgrind
#   windows   mingw-w64 and Wine (large): 40-windows
#   hosts     real hosts and tools for the plug-ins: Ardour (large), Qtractor's CLAP
#             scanner, lv2apply, the LV2 validator's sord_validate, ffmpeg (also the
#             command-line tool's loudness checks), sox, Python (its JSON check), x42 dpl
#             and LSP Limiter (the latent peers of the automation session), GStreamer's
#             tools with its LV2 and WAV elements: 65-hosts; with ZaMaximX2 (zam-plugins),
#             the other limiters bench/hg_bench_peers runs beside Harrowgleam, and
#             espeak-ng, its speech
#   python    Python's headers, numpy, dask.distributed and pytest: 35-python, and the
#             package (whose Python extension is built against them)
#   package   the Debian packaging tools and lintian: 70-package
#   fresh     debootstrap, for a brand-new Debian 12 root: 80-fresh-debian
# Not root, it installs through sudo: where sudo needs a password it asks at a terminal,
# and without one it says what to install by hand. It waits up to HG_APT_LOCK_TIMEOUT
# seconds (default 900) for another apt-get, or unattended-upgrades, to release apt's locks.
set -euo pipefail

declare -A group=(
  [base]="cmake make g++ pkg-config file googletest libgtest-dev libgmock-dev libbenchmark-dev libsndfile1-dev lv2-dev liblilv-dev libebur128-dev"
  [tools]="ffmpeg man-db python3 sox"
  [tidy]="clang-tidy"
  [format]="clang-format-14"
  [sanitize]="clang libclang-rt-14-dev"
  [valgrind]="valgrind"
  [windows]="mingw-w64 g++-mingw-w64-x86-64-posix wine wine64"
  [hosts]="ardour qtractor lilv-utils sordi ffmpeg python3 sox x42-plugins lsp-plugins-lv2 zam-plugins espeak-ng gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-bad"
  [python]="python3-dev python3-numpy python3-distributed python3-pytest"
  [package]="dpkg-dev fakeroot lintian"
  [fresh]="debootstrap"
)

wanted=("$@")
[ ${#wanted[@]} -eq 0 ] && wanted=("${!group[@]}")
packages=(${group[base]})
for g in "${wanted[@]}"; do
  [ -n "${group[$g]+x}" ] || { echo "setup.sh: unknown group '$g'" >&2; exit 2; }
  [ "$g" = base ] || packages+=(${group[$g]})
done

# Each package once, in the order first named.
declare -A seen=()
missing=()
for p in "${packages[@]}"; do
  [ -z "${seen[$p]+x}" ] || continue
  seen[$p]=1
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

by_hand="apt-get install --no-install-recommends ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup.sh: installing needs root and sudo is not installed: run this as root, or as root first: $by_hand" >&2
    exit 1
  fi
  if ! sudo -n true 2>/dev/null; then
    if (: </dev/tty) 2>/dev/null; then
      echo "setup.sh: sudo asks for your password to install the missing packages"
      sudo -v || { echo "setup.sh: sudo refused: run this as root, or first: sudo $by_hand" >&2; exit 1; }
    else
      echo "setup.sh: sudo needs a password and there is no terminal to ask for it: run this as root or at a terminal, or first: sudo $by_hand" >&2
      exit 1
    fi
  fi
  as_root=(sudo)
fi

lock_timeout="${HG_APT_LOCK_TIMEOUT:-900}"
# apt-get as root with a non-interactive front end (passed through sudo, which drops the
# caller's environment), waiting for apt's locks: install waits by itself
# (DPkg::Lock::Timeout), update fails at once while the lists are locked and is tried
# again; either way one line says that it is waiting and for whom.
err=$(mktemp)
trap 'rm -f "$err"' EXIT
announced=0
announce_lock() {
  [ "$announced" -eq 0 ] || return 0
  announced=1
  local holder
  holder=$(grep -o -m1 'held by process [0-9]* ([^)]*)' "$err" || true)
  echo "setup.sh: waiting up to ${lock_timeout} s for apt's lock${holder:+, $holder} (another apt-get or unattended-upgrades)"
}
apt_get() {
  local start=$SECONDS
  while :; do
    if "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get \
         -o DPkg::Lock::Timeout="$lock_timeout" "$@" 2>"$err"; then
      cat "$err" >&2
      return 0
    fi
    if grep -q 'Could not get lock' "$err" && [ $((SECONDS - start)) -lt "$lock_timeout" ]; then
      announce_lock
      sleep 5
      continue
    fi
    cat "$err" >&2
    return 1
  done
}
# The dpkg lock, looked at before installing so that the wait is said: apt-get check takes
# it, and fails at once while another holds it.
while ! "${as_root[@]}" apt-get check -qq 2>"$err" >/dev/null; do
  grep -q 'Could not get lock' "$err" || break   # another fault: the install reports it
  announce_lock
  [ $SECONDS -lt "$lock_timeout" ] || break
  sleep 5
done

echo "Installing: ${missing[*]}"
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
