#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plain optimised build: every test, the exported-symbol check and the install check.
# The tests of real hosts (label hosts) are the hosts stage's, so that this stage needs
# no DAW.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh base
hg_configure_plain
cmake --build build/plain -j"$HG_JOBS"
ctest --test-dir build/plain --output-on-failure -j"$HG_JOBS" -LE 'slow|hosts'
