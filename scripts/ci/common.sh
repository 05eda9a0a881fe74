# Sourced by every stage in this folder: strict mode, the project root as the working
# folder and HG_ROOT, and the one default job count (HG_JOBS, else the number of cores).
# A stage runs on its own from the project root: bash scripts/ci/NN-name.sh
set -euo pipefail
HG_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$HG_ROOT"
HG_JOBS="${HG_JOBS:-$(nproc)}"
