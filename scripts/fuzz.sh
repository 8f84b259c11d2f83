#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, core only) and runs each for a while, starting from the
# test fixtures. Usage: scripts/fuzz.sh [SECONDS_PER_TARGET (default 10)] [TARGET...]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-10}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(config_fuzzer label_file_fuzzer edit_journal_fuzzer coco_import_fuzzer
                                     voc_import_fuzzer yolo_import_fuzzer)
build="$root/build/fuzz"
CXX=clang++ CC=clang bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARKORA_FUZZ=ON >/dev/null

fixtures="$root/tests/fixtures"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0:use_tls=0"
export QT_QPA_PLATFORM=offscreen
for target in "${targets[@]}"; do
  # The fixtures seed a corpus of its own, so the source tree never receives generated inputs.
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  case "$target" in
    config_fuzzer) seeds=("$fixtures/config" "$root/resources/config") ;;
    label_file_fuzzer) seeds=("$fixtures/label_files" "$fixtures/dataset" "$fixtures/e2e") ;;
    edit_journal_fuzzer) seeds=("$fixtures/fuzz/journal") ;;
    coco_import_fuzzer) seeds=("$fixtures/fuzz/coco") ;;
    voc_import_fuzzer) seeds=("$fixtures/fuzz/voc") ;;
    yolo_import_fuzzer) seeds=("$fixtures/fuzz/yolo") ;;
    *) echo "unknown fuzz target: $target" >&2; exit 2 ;;
  esac
  # Named by content, as libFuzzer names its own inputs: fixtures in different folders share names.
  while IFS= read -r -d '' seed; do
    cp "$seed" "$corpus/$(sha1sum < "$seed" | cut -c1-40)"
  done < <(find "${seeds[@]}" -type f \( -name '*.yaml' -o -name '*.json' -o -name '*.xml' -o -name '*.seed' \
              -o -name '*.journal' \) -print0)
  echo "== $target for ${seconds}s"
  (cd "$build" && "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 -artifact_prefix="$build/$target-" 2>&1 | tail -n 12)
done
