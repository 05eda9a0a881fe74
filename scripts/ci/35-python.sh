#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Python package on the plain build: its results against the C interface and the
# command-line tool bit for bit, the bad inputs, threads, and the batch runner on a real
# Dask cluster (a scheduler and two workers on 127.0.0.1, started and stopped by the test).
source "$(dirname "$0")/common.sh"
bash scripts/setup.sh python
hg_configure_plain
# The whole tree (after the plain stage, nothing is left to build): the installed-package
# test runs cmake --install, which installs every part.
cmake --build build/plain -j"$HG_JOBS"
if ! ls build/plain/python/harrowgleam/_core.*.so >/dev/null 2>&1; then
  echo "35-python: the extension was not built (see 'Python package' in cmake's output)"
  exit 1
fi
export PYTHONPATH="$HG_ROOT/build/plain/python" PYTHONDONTWRITEBYTECODE=1
export HG_LIBRARY="$HG_ROOT/build/plain/module/harrowgleam.so"
export HARROWGLEAM_TOOL="$HG_ROOT/build/plain/cli/harrowgleam" HG_BUILD_DIR="$HG_ROOT/build/plain"
status=0
/usr/bin/python3 -m pytest -p no:cacheprovider -q python/tests || status=$?
# pytest's 5 means that no test was collected: a stage that tests nothing has failed.
if [ "$status" -eq 5 ]; then
  echo "35-python: pytest collected no tests"
  exit 1
fi
exit "$status"
