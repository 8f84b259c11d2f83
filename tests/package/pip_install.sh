#!/usr/bin/env bash
# Installs the checkout with pip, offline (Debian's setuptools and wheel, no package index), into
# a fresh virtual environment of the system Python, and checks what a Python user relies on:
# the module works and has the project's version in its metadata, `python3 -m markora.dask
# --help` runs, and `pip uninstall markora` removes every file it installed. The same again from
# a source distribution made of the checkout, which must hold all that the build needs.
# Usage: pip_install.sh   (the checkout's build goes to its build/temp.*, kept for next time)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$(sed -n 's/^project(markora VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# install_and_check NAME SOURCE CCACHE_BASE: pip install of SOURCE into a fresh environment,
# the checks, then pip uninstall. Compiled paths are relative to CCACHE_BASE, so that ccache
# finds the objects of the last run.
install_and_check() {
  local name="$1" source="$2" venv="$work/venv-$1"
  export CCACHE_BASEDIR="$3" CCACHE_NOHASHDIR=1
  /usr/bin/python3 -m venv --system-site-packages "$venv"
  local py="$venv/bin/python" site out left
  "$py" -m pip install --no-build-isolation --no-index "$source" >"$work/pip.log" 2>&1 \
    || { tail -n 30 "$work/pip.log" >&2; fail "$name: pip install failed"; }

  # From a folder of its own, so that the checkout's python/ is not what gets imported.
  cd "$work"
  site="$("$py" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')"
  out="$("$py" -c 'import markora; print(markora.__file__)')"
  [[ "$out" == "$site/markora/"* ]] || fail "$name: markora was imported from $out, not from the environment"
  out="$("$py" -c 'import markora, importlib.metadata as m; print(markora.__version__, m.version("markora"))')"
  [ "$out" = "$version $version" ] || fail "$name: the module and its metadata gave '$out', not $version"
  out="$(MARKORA_FIXTURE="$root/tests/fixtures/dataset/street.json" "$py" -c '
import os, markora
lf = markora.LabelFile(os.environ["MARKORA_FIXTURE"])
img = markora.img_data_to_arr(lf.image_data)
cls, _ = markora.shapes_to_label(img.shape, lf.shapes, {"_background_": 0, "car": 1, "person": 2})
print(markora.check_reason(os.environ["MARKORA_FIXTURE"]), int(cls.max()) > 0)')"
  [ "$out" = "None True" ] || fail "$name: the installed module read the fixture as '$out'"
  "$py" -m markora.dask --help >/dev/null || fail "$name: python3 -m markora.dask --help failed"
  out="$("$py" -m pip show markora)" || fail "$name: pip show markora failed"
  grep -qx "Version: $version" <<<"$out" || fail "$name: pip show does not give version $version"

  "$py" -m pip uninstall -y markora >>"$work/pip.log" 2>&1 || fail "$name: pip uninstall markora failed"
  if "$py" -c 'import markora' 2>/dev/null; then fail "$name: markora still imports after pip uninstall"; fi
  left="$(find "$site" -maxdepth 1 -name 'markora*')"
  [ -z "$left" ] || fail "$name: pip uninstall left $left"
  echo "pip install of the $name: passed (markora $version)"
}

# The checkout as the README installs it, then a source distribution made of it.
install_and_check checkout "$root" "$root"
(cd "$root" && /usr/bin/python3 -c 'import sys; from setuptools import build_meta; build_meta.build_sdist(sys.argv[1])' "$work/sdist") >"$work/sdist.log" 2>&1 \
  || { tail -n 30 "$work/sdist.log" >&2; fail "no source distribution"; }
# pip unpacks the archive into a fresh folder below TMPDIR.
install_and_check sdist "$(echo "$work"/sdist/markora-*.tar.gz)" "${TMPDIR:-/tmp}"
