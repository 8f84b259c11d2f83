#!/usr/bin/env bash
# Paint a mask with the brush, label and save it, export the folder to COCO and import it back:
# the imported label file holds the very pixels that were painted.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

DATASET_BIN="$(dirname "$MARKORA_BIN")/markora-dataset"
dir="$(copy_fixture folder)"
start_markora "$dir"
win="$(wait_window 'a\.png')"
locate_image 400 300

keys "$win" ctrl+b
drag_image 100 100 220 160
answer_label blob

keys "$win" ctrl+s
save_dialog="$(wait_window '^Choose File$')"
keys "$save_dialog" Return
wait_for test -f "$dir/a.json"
json_check "$dir/a.json" "[(s['label'], s['shape_type']) for s in d['shapes']] == [('blob', 'mask')]"
json_check "$dir/a.json" "list(d['shapes'][0])[-2:] == ['flags', 'mask'] and d['shapes'][0]['points'][0][0] < 100 < d['shapes'][0]['points'][1][0]"

keys "$win" ctrl+q
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "markora ended with status $EXIT_STATUS"

"$DATASET_BIN" export "$dir/a.json" --format coco --out "$WORK/coco" >"$WORK/export.log" 2>&1 || fail "export: $(cat "$WORK/export.log")"
json_check "$WORK/coco/annotations.json" "isinstance(d['annotations'][0]['segmentation']['counts'], str)"
"$DATASET_BIN" import "$WORK/coco/annotations.json" --format coco --out "$WORK/back" >"$WORK/import.log" 2>&1 \
  || fail "import: $(cat "$WORK/import.log")"
python3 - "$dir/a.json" "$WORK/back/a.json" <<'PY' || fail "the imported mask differs from the painted one"
import json, sys
painted, imported = (json.load(open(p, encoding="utf-8"))["shapes"] for p in sys.argv[1:3])
assert [s["shape_type"] for s in imported] == ["mask"], imported
assert imported[0]["points"] == painted[0]["points"], (imported[0]["points"], painted[0]["points"])
assert imported[0]["mask"] == painted[0]["mask"]
PY
echo "mask paint and export: ok"
