#!/usr/bin/env bash
# Brings every translation source (resources/translations/*.ts) up to date with the interface
# texts of src/: new texts are added as unfinished entries, texts no longer used are dropped.
# Translate the new entries afterwards (Qt Linguist, or by hand); the build compiles the files.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
for ts in resources/translations/*.ts; do
  lupdate -silent -no-obsolete -locations none -source-language zh_CN \
    -target-language "$(basename "$ts" .ts)" src -ts "$ts"
done
