#!/usr/bin/env bash
# Installs the packages, builds Markora (Release) and starts it on the bundled example images.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DMARKORA_BUILD_TESTS=OFF
exec "$root/build/release/src/app/markora" "$root/examples" "$@"
