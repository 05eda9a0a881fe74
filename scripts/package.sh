#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian package: a fresh release build for the prefix /usr with Debian's
# hardening flags, CPack's DEB generator over its install rules, then lintian on the result.
#   bash scripts/package.sh [BUILD_DIR]        (default build/package; emptied first)
# Leaves BUILD_DIR/harrowgleam_<version>_<architecture>.deb and prints its path last.
# HG_PACKAGE_MAINTAINER sets the Maintainer field.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/package}"
jobs="${HG_JOBS:-$(nproc)}"

bash scripts/setup.sh package python

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { echo "$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get "$1")"; }
maintainer=()
[ -n "${HG_PACKAGE_MAINTAINER:-}" ] && maintainer=("-DHG_PACKAGE_MAINTAINER=$HG_PACKAGE_MAINTAINER")

rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DHG_BUILD_TESTS=OFF -DHG_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  "${maintainer[@]}" >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && cpack -G DEB)

deb=$(ls "$build"/harrowgleam_*.deb)
echo "--- lintian $deb"
lintian --fail-on error --display-info "$deb"
echo "$deb"
