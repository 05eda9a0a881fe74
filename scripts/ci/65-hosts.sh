#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Real hosts with the plain build's plug-ins (label hosts): Ardour's VST 2 and VST 3
# scanners; Qtractor's CLAP scanner; the LV2 description through lv2_validate, lv2apply
# and GStreamer's LV2 elements against the command-line tool, lv2apply through a pause of
# exact zeros after a loud passage, headless Ardour sessions with the LV2 and with the
# VST 3 plug-in exported and compared with lv2apply, one that renders a track with such a
# pause twice in a row, and one that finds where automation lands on the LV2, VST 2 and
# VST 3 plug-ins beside other latent limiters; a second's run of the benchmark against
# other limiters (bench/hg_bench_peers), which must find each of them and see each limit
# to the ceiling. The hosts are this stage's setup group, so here a test that skips for
# want of its host is a failure.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh hosts
hg_configure_plain
cmake --build build/plain -j"$HG_JOBS" --target harrowgleam harrowgleam_lv2 harrowgleam_clap harrowgleam_vst3 \
  harrowgleam_cli hg_wav_compare hg_wav_onset hg_cli_host_tests hg_bench_peers
log=build/plain/hosts.log
ctest --test-dir build/plain --output-on-failure -j"$HG_JOBS" -L hosts --no-tests=error | tee "$log"
if grep -q 'Skipped' "$log"; then
  echo "a host this stage installs was not found"
  exit 1
fi
# One material and block size, one round: the hosting checked, not the speed.
build/plain/bench/hg_bench_peers --require_peers --benchmark_filter='/drums/64/round:0/' \
  --benchmark_min_time=0.01
