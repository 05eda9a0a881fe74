# SPDX-License-Identifier: MIT
# Sourced by every stage in this folder: strict mode, the project root as the working
# folder and HG_ROOT, and the one default job count (HG_JOBS, else the number of cores).
# A stage runs on its own from the project root: bash scripts/ci/NN-name.sh
# Each stage first installs the setup group it needs (scripts/setup.sh names them).
set -euo pipefail
HG_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$HG_ROOT"
HG_JOBS="${HG_JOBS:-$(nproc)}"

# The plain optimised tree, build/plain, as the plain stage builds it; the stages that
# reuse it (clang-tidy, Windows for the Linux digest, Valgrind, hosts) configure it
# through here when the plain stage has not run first.
hg_configure_plain() {
  cmake -S . -B build/plain -DCMAKE_BUILD_TYPE=Release >/dev/null
}
