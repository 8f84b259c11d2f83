#!/usr/bin/env bash
# Installs the packages, builds once with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test (unit, widget, whole-program and end-to-end) through ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build/test" -DCMAKE_BUILD_TYPE=Debug -DMARKORA_SANITIZE=ON -DMARKORA_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen
cd "$root/build/test"
ctest --output-on-failure --timeout 600 "$@"
