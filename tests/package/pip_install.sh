#!/usr/bin/env bash
# Installs the checkout with pip, offline (Debian's setuptools and wheel, no package index), into
# a fresh virtual environment of the system Python, and checks what a Python user relies on:
# the module works and has the project's version in its metadata, `python3 -m markora.dask
# --help` runs, and `pip uninstall markora` removes every file it installed.
# Usage: pip_install.sh   (the build goes to build/temp.* of the checkout, kept for next time)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
version="$(sed -n 's/^project(markora VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

/usr/bin/python3 -m venv --system-site-packages "$work/venv"
py="$work/venv/bin/python"
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
"$py" -m pip install --no-build-isolation --no-index "$root" >"$work/pip.log" 2>&1 \
  || { tail -n 30 "$work/pip.log" >&2; fail "pip install of the checkout failed"; }

# From a folder of its own, so that the checkout's python/ is not what gets imported.
cd "$work"
site="$("$py" -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')"
out="$("$py" -c 'import markora; print(markora.__file__)')"
[[ "$out" == "$site/markora/"* ]] || fail "markora was imported from $out, not from the environment"
out="$("$py" -c 'import markora, importlib.metadata as m; print(markora.__version__, m.version("markora"))')"
[ "$out" = "$version $version" ] || fail "the module and its metadata gave '$out', not $version"
out="$(MARKORA_FIXTURE="$root/tests/fixtures/dataset/street.json" "$py" -c '
import os, markora
lf = markora.LabelFile(os.environ["MARKORA_FIXTURE"])
img = markora.img_data_to_arr(lf.image_data)
cls, _ = markora.shapes_to_label(img.shape, lf.shapes, {"_background_": 0, "car": 1, "person": 2})
print(markora.check_reason(os.environ["MARKORA_FIXTURE"]), int(cls.max()) > 0)')"
[ "$out" = "None True" ] || fail "the installed module read the fixture as '$out'"
"$py" -m markora.dask --help >/dev/null || fail "python3 -m markora.dask --help failed"
"$py" -m pip show markora | grep -qx "Version: $version" || fail "pip show does not give version $version"

"$py" -m pip uninstall -y markora >>"$work/pip.log" 2>&1 || fail "pip uninstall markora failed"
if "$py" -c 'import markora' 2>/dev/null; then fail "markora still imports after pip uninstall"; fi
left="$(find "$site" -maxdepth 1 -name 'markora*')"
[ -z "$left" ] || fail "pip uninstall left $left"
echo "pip install of the checkout: passed (markora $version)"
