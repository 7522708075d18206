# Shared paths and helpers for the scripts in this folder. Source it; do not run it.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
TOOLS="$ROOT/tools"
BUILD_DIR="${TULLY_BUILD_DIR:-$ROOT/build}"
NODE_VERSION=22.24.0
# Node 22 lives in the project's tools folder; the system npm runs on it when it comes first on PATH.
export PATH="$TOOLS/bin:$PATH"
log() { printf '\033[1m==> %s\033[0m\n' "$*" >&2; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
# Let ccache hit across checkouts in other folders (a CI clone builds the same sources under another path).
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1
