#!/usr/bin/env bash
# Installs the packages, builds once with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs every test (unit, widget, whole-program and end-to-end) through ctest, then gives each
# fuzz target (clang, a build of its own) a short smoke run. With MARKORA_PACKAGE_TEST=1 it also
# runs the long install tests: pip install of the checkout, and the Debian package installed
# into a fresh Debian 12 root (root, debootstrap and Debian's archive needed).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build/test" -DCMAKE_BUILD_TYPE=Debug -DMARKORA_SANITIZE=ON -DMARKORA_BUILD_TESTS=ON
export QT_QPA_PLATFORM=offscreen
# Test discovery runs each binary outside the tests' environment: Qt's own small leaks must not fail it.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0:use_tls=0"
export ASAN_OPTIONS="detect_odr_violation=0"
cd "$root/build/test"
# As many tests at once as there are cores to run them; the workflows on a real X server run alone.
ctest --output-on-failure --timeout 600 -j"$(nproc)" "$@"
if [ "${MARKORA_PACKAGE_TEST:-0}" = 1 ]; then
  bash "$root/tests/package/pip_install.sh"
  bash "$root/tests/package/deb_in_fresh_debian.sh"
fi
bash "$root/scripts/fuzz.sh" 10
