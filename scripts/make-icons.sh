#!/usr/bin/env bash
# Redraws the icon set in resources/icons/ from resources/icons/src/make_icons.cpp and lists the
# icons in resources/icons.qrc (the PNGs are committed; rerun only to change them).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g++ -std=c++17 -O1 -fPIC "$root/resources/icons/src/make_icons.cpp" -o "$tmp/make_icons" \
  $(pkg-config --cflags --libs Qt5Gui)
"$tmp/make_icons" "$root/resources/icons"
{
  echo '<!DOCTYPE RCC><RCC version="1.0">'
  echo '<qresource prefix="/icons">'
  for png in "$root"/resources/icons/*.png; do
    name="$(basename "$png")"
    echo "  <file alias=\"$name\">icons/$name</file>"
  done
  echo '</qresource>'
  echo '</RCC>'
} > "$root/resources/icons.qrc"
