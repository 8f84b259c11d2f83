#!/usr/bin/env bash
# Kill the program with SIGKILL right after an edit and in the middle of a journal write, start
# it again, recover, save, and compare the shapes exactly with what a normal save of the same
# edits wrote.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
export XDG_DATA_HOME="$HOME/.local/share"

dir="$(copy_fixture labelled)"

# edits WINDOW COUNT: the first COUNT of two moves in edit mode (the square by (40, 20), then
# its moved corner at (160, 140)).
edits() {
  keys "$1" ctrl+j
  drag_image 90 90 130 110
  wait_window 'a\.png\*$' >/dev/null
  if [ "$2" -ge 2 ]; then
    drag_image 160 140 175 150
  fi
}

journal_files() { find "$XDG_DATA_HOME" -name '*.journal' 2>/dev/null; }
journal_size() { local f; f="$(journal_files)"; [ -n "$f" ] && stat -c %s $f || echo 0; }
journal_grew_past() { [ "$(journal_size)" -gt "$1" ]; }

shapes_of() {
  python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))["shapes"], sort_keys=True))' "$1"
}

restore_label_file() { cp "$FIXTURES/labelled/a.json" "$dir/a.json"; }

# The reference: the same edits saved normally.
start_markora "$dir/a.png"
win="$(wait_window 'a\.png$')"
locate_image 400 300
edits "$win" 1
keys "$win" ctrl+s
wait_window 'a\.png$' >/dev/null
shapes_of "$dir/a.json" > "$WORK/after1"
drag_image 160 140 175 150
wait_window 'a\.png\*$' >/dev/null
keys "$win" ctrl+s
wait_window 'a\.png$' >/dev/null
shapes_of "$dir/a.json" > "$WORK/after2"
keys "$win" ctrl+q
wait_exit
cmp -s "$WORK/after1" "$WORK/after2" && fail "the second edit changed nothing"
[ -z "$(journal_files)" ] || fail "a clean save left a journal: $(journal_files)"

# recover EXPECTED: starts again, answers Recover, saves and compares.
recover() {
  start_markora "$dir/a.png"
  local question
  question="$(wait_window '^Unsaved changes$')"
  keys "$question" Return
  win="$(wait_window 'a\.png\*$')"
  keys "$win" ctrl+s
  wait_window 'a\.png$' >/dev/null
  shapes_of "$dir/a.json" > "$WORK/recovered"
  cmp -s "$WORK/recovered" "$1" || fail "recovered $(cat "$WORK/recovered"), expected $(cat "$1")"
  [ -z "$(journal_files)" ] || fail "the save after recovery left a journal"
  keys "$win" ctrl+q
  wait_exit
}

# Killed just after a finished edit (the program has taken the release in: its journal grew).
restore_label_file
start_markora "$dir/a.png"
win="$(wait_window 'a\.png$')"
edits "$win" 1
wait_for journal_grew_past 0
size="$(journal_size)"
drag_image 160 140 175 150
wait_for journal_grew_past "$size"
kill -KILL "$MARKORA_PID"
wait_exit
recover "$WORK/after2"

# Killed in the middle of writing the second edit's record: the first edit comes back.
for cut in 3 40; do
  restore_label_file
  MARKORA_TEST_TEAR_JOURNAL="$cut" start_markora "$dir/a.png"
  win="$(wait_window 'a\.png$')"
  edits "$win" 2
  wait_exit
  [ "$EXIT_STATUS" = 137 ] || fail "the torn write ended with status $EXIT_STATUS, not by SIGKILL"
  recover "$WORK/after1"
done

# Killed after an edit, then the label file changed on disk: the changes no longer fit it, so
# only Discard (the default) and Later are offered, and Discard leaves the file as it is.
restore_label_file
start_markora "$dir/a.png"
win="$(wait_window 'a\.png$')"
edits "$win" 1
wait_for journal_grew_past 0
kill -KILL "$MARKORA_PID"
wait_exit
python3 - "$dir/a.json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
data["shapes"][0]["label"] = "edited elsewhere"
json.dump(data, open(sys.argv[1], "w"))
PY
touch -d '-1 hour' "$dir/a.json"
cp -p "$dir/a.json" "$WORK/elsewhere.json"
start_markora "$dir/a.png"
question="$(wait_window '^Unsaved changes$')"
keys "$question" Return
win="$(wait_window 'a\.png$')"
[ -z "$(journal_files)" ] || fail "Discard of changes over a changed label file left a journal"
cmp -s "$dir/a.json" "$WORK/elsewhere.json" || fail "the label file changed elsewhere was touched"
keys "$win" ctrl+q
wait_exit

# Killed before any edit: nothing to offer.
restore_label_file
start_markora "$dir/a.png"
win="$(wait_window 'a\.png$')"
kill -KILL "$MARKORA_PID"
wait_exit
start_markora "$dir/a.png"
wait_window 'a\.png$' >/dev/null
sleep 1
find_window '^Unsaved changes$' >/dev/null && fail "recovery offered without any edit"
echo "crash recovery: ok"
