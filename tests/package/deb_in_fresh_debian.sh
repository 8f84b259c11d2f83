#!/usr/bin/env bash
# Installs the Debian package with apt into a fresh Debian 12 root (debootstrap, Debian's archive
# only) and uses it there as a user would: both programs' --version, markora-dataset check on a
# fixture, the Python module and its Dask front's --help, and the window under xvfb-run until
# it shows the fixture, in English from the installed translation.
#
# Usage: deb_in_fresh_debian.sh [DEB]   (default: builds it with scripts/package.sh)
# The bare root is cached as build/package-test/debian12-minbase.tar, and the downloaded
# packages in build/package-test/apt-archives, so later runs need no debootstrap and fewer
# downloads; the package's own dependencies are still installed afresh by apt every run.
# MARKORA_DEBIAN_MIRROR chooses the mirror (default http://deb.debian.org/debian).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cache="$root/build/package-test"
mirror="${MARKORA_DEBIAN_MIRROR:-http://deb.debian.org/debian}"
guard=300   # seconds: only a bound for a step that hangs, never a condition of success
started=$SECONDS

[ "$(id -u)" -eq 0 ] || { echo "deb_in_fresh_debian: needs root (debootstrap, chroot)" >&2; exit 1; }
for tool in debootstrap unshare chroot dpkg-deb; do
  command -v "$tool" >/dev/null || { echo "deb_in_fresh_debian: $tool is missing" >&2; exit 1; }
done

step() { echo "== [$((SECONDS - started))s] $*"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

deb="${1:-}"
if [ -z "$deb" ]; then
  step "building the package"
  deb="$(bash "$root/scripts/package.sh" | tail -n 1)"
fi
[ -f "$deb" ] || fail "no package $deb"
version="$(dpkg-deb -f "$deb" Version)"

mkdir -p "$cache/apt-archives/partial"
tarball="$cache/debian12-minbase.tar"
if [ ! -f "$tarball" ]; then
  step "making a Debian 12 root with debootstrap from $mirror"
  fresh="$(mktemp -d "$cache/debootstrap.XXXXXX")"
  timeout 1800 debootstrap --variant=minbase bookworm "$fresh" "$mirror" >"$cache/debootstrap.log" 2>&1 \
    || { tail -n 20 "$cache/debootstrap.log" >&2; rm -rf --one-file-system "$fresh"; fail "debootstrap failed"; }
  tar -C "$fresh" -cf "$tarball.tmp" . && mv "$tarball.tmp" "$tarball"
  rm -rf --one-file-system "$fresh"
fi

work="$(mktemp -d "$cache/run.XXXXXX")"
target="$work/root"
cleanup() {
  # Every mount lives in the private namespace of in_root and is gone with it; refuse to delete
  # anything that still has a mount below it.
  local mounts
  mounts="$(findmnt -rn -o TARGET)"
  if [ -z "$mounts" ] || grep -qF "$target" <<<"$mounts"; then
    echo "deb_in_fresh_debian: $target may still have mounts; left in place" >&2
  else
    rm -rf --one-file-system "$work"
  fi
}
trap cleanup EXIT

step "unpacking the cached root"
mkdir "$target"
tar -C "$target" -xf "$tarball"
cat >"$target/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$target/etc/resolv.conf"
mkdir -p "$target/tmp/test"
cp "$deb" "$target/tmp/test/"
cp "$root/tests/fixtures/dataset/street.json" "$root/tests/fixtures/dataset/street.png" "$target/tmp/test/"

# in_root COMMAND: runs a shell command inside the root, with /proc, shared memory and the apt
# download cache mounted in a mount namespace of its own.
in_root() {
  timeout "$guard" unshare --mount --propagation private /bin/sh -c '
    set -e
    mount -t proc proc "$1/proc"
    mount -t tmpfs tmpfs "$1/dev/shm"
    mount --bind "$2" "$1/var/cache/apt/archives"
    exec chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
      DEBIAN_FRONTEND=noninteractive /bin/sh -c "$3"' in_root "$target" "$cache/apt-archives" "$1"
}

step "apt-get install ./$(basename "$deb")"
in_root "apt-get update -qq && apt-get install -y -q --no-install-recommends ./tmp/test/$(basename "$deb")" \
  >"$work/apt.log" 2>&1 || { tail -n 30 "$work/apt.log" >&2; fail "the package did not install"; }

step "the programs and the Python module"
out="$(in_root 'markora --version')" || fail "markora --version failed"
[ "$out" = "markora $version" ] || fail "markora --version printed '$out'"
out="$(in_root 'markora-dataset --version')" || fail "markora-dataset --version failed"
[ "$out" = "markora-dataset $version" ] || fail "markora-dataset --version printed '$out'"
out="$(in_root 'cd /tmp/test && markora-dataset check street.json')" || fail "markora-dataset check failed: $out"
[ "$out" = "ok street.json" ] || fail "markora-dataset check printed '$out'"
out="$(in_root 'cd / && python3 -c "import markora, importlib.metadata as m; print(markora.__version__, m.version(\"markora\"))"')" \
  || fail "import markora failed"
[ "$out" = "$version $version" ] || fail "the module and its metadata gave '$out'"
in_root 'python3 -m markora.dask --help' >/dev/null || fail "python3 -m markora.dask --help failed"
for page in markora markora-dataset; do
  in_root "test -s /usr/share/man/man1/$page.1.gz" || fail "no manual page $page.1"
done

step "the window under xvfb-run"
in_root 'apt-get install -y -q --no-install-recommends xvfb xauth xdotool' >>"$work/apt.log" 2>&1 \
  || { tail -n 30 "$work/apt.log" >&2; fail "the X test tools did not install"; }
# The window shows the label file's name in its title once the fixture is loaded; xdotool
# --sync waits for it. The debug log names the translation the interface loaded.
gui="$(in_root '
  cd /tmp/test
  QT_XCB_GL_INTEGRATION=none xvfb-run -a -s "-screen 0 1280x800x24" sh -c "
    markora --logger-level debug --config \"{language: en}\" street.json >markora.log 2>&1 &
    pid=\$!
    xdotool search --sync --onlyvisible --name street.json getwindowname
    kill \$pid"
  cat markora.log')" || { echo "$gui" >&2; fail "no window of markora appeared"; }
grep -q "^markora - .*street.json" <<<"$gui" || { echo "$gui" >&2; fail "the window is not titled with the file"; }
grep -q "Interface language: en (/usr/share/markora/translate)" <<<"$gui" \
  || { echo "$gui" >&2; fail "the installed English translation was not loaded"; }

step "passed: markora $version installs and runs in a fresh Debian 12"
