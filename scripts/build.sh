#!/usr/bin/env bash
# Configures and builds Markora. Usage: scripts/build.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:?usage: build.sh BUILD_DIR [cmake args]}"
shift
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build_dir" -G Ninja "$@"
cmake --build "$build_dir" -j"$(nproc)"
