#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plain optimised build: every test, the exported-symbol check and the install check.
# The tests of real hosts (label hosts) are the hosts stage's, so that this stage needs
# no DAW. The command-line tests compare with ffmpeg and render the manual page with man
# (setup group tools).
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh base tools
hg_configure_plain
cmake --build build/plain -j"$HG_JOBS"
hg_ctest --test-dir build/plain --output-on-failure -j"$HG_JOBS" -LE 'slow|hosts'
