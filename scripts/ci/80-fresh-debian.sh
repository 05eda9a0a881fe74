#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands on a brand-new minimal Debian 12 (scripts/fresh-debian.sh): the
# demo, and the plain test stage, each as root without a terminal and as a user with sudo
# at a pseudo-terminal. HG_FRESH_STAGES chooses other stages (empty: every stage, the full
# run, which takes much longer). Needs root, for debootstrap and chroot; skipped otherwise,
# and skipped, saying so, when the network to deb.debian.org fails.
source "$(dirname "$0")/common.sh"
[ "$(id -u)" -eq 0 ] || hg_skip "debootstrap and chroot need root"
# A container may forbid the mounts a root needs: try one first.
probe=$(mktemp -d)
if ! mount -t tmpfs tmpfs "$probe" 2>/dev/null; then
  rmdir "$probe"
  hg_skip "this machine allows no mounts (a container without the right), so no Debian root can be built"
fi
umount "$probe"
rmdir "$probe"
bash scripts/setup.sh fresh
export HG_FRESH_STAGES="${HG_FRESH_STAGES-10-plain}"
status=0
bash scripts/fresh-debian.sh --demo --tests || status=$?
[ "$status" -eq 75 ] && hg_skip "the network to the Debian archive failed (the line above says where); nothing of the project was judged"
exit "$status"
