#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The engine's tests built with Clang, where the plain stage builds with GCC: each
# compiler's optimiser reshapes the block-wise loop's vector code in its own way (Clang
# once folded a blend of kept and scaled lanes into a product, which quiets a signalling
# NaN), so the loop is held to the literal sample loop, bit for bit, under both.
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh sanitize
CC=clang CXX=clang++ cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=Release \
  -DHG_BUILD_BENCH=OFF -DHG_BUILD_CLI=OFF >/dev/null
cmake --build build/clang -j"$HG_JOBS" --target hg_engine_tests hg_reference_tests \
  hg_reference_checked_tests hg_reference_scalar_tests
build/clang/tests/engine/hg_engine_tests
build/clang/tests/reference/hg_reference_tests --gtest_filter='BlockProcess.*'
build/clang/tests/reference/hg_reference_checked_tests --gtest_filter='BlockProcess.*'
build/clang/tests/reference/hg_reference_scalar_tests --gtest_filter='BlockProcess.*'
# The release levels in SSE2 also where the processor has AVX2.
HG_NO_AVX2=1 build/clang/tests/reference/hg_reference_tests --gtest_filter='BlockProcess.*'
HG_NO_AVX2=1 build/clang/tests/reference/hg_reference_checked_tests --gtest_filter='BlockProcess.*'
