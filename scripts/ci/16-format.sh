#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The C and C++ sources against .clang-format (clang-format-14): lists the files that differ.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh format
bash scripts/format.sh --check
