#!/usr/bin/env bash
# Builds the Debian package markora_<version>_amd64.deb (Release, installed under /usr) and
# prints its path. Usage: scripts/package.sh [BUILD_DIR]   (default: build/package)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build/package}"
bash "$root/scripts/install-deps.sh" >&2
# Compiled as Debian compiles its own packages, with its hardening flags (stack protector,
# fortified functions, relocations read-only and bound at start); without -g, as the package
# is stripped.
cd "$root"   # dpkg-buildflags maps this folder to . in the debugging paths
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS | sed -E 's/(^| )-g( |$)/ /')"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
bash "$root/scripts/build.sh" "$build_dir" -DCMAKE_BUILD_TYPE=Release -DMARKORA_SANITIZE=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DMARKORA_BUILD_TESTS=OFF -DMARKORA_BUILD_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  -DMARKORA_PYTHON_INSTALL_DIR= -DMARKORA_PYTHON_INSTALLER=debian -DPython_EXECUTABLE=/usr/bin/python3 >&2
rm -f "$build_dir"/markora_*.deb
(cd "$build_dir" && cpack -G DEB >&2)
ls "$build_dir"/markora_*_amd64.deb
