#!/usr/bin/env bash
# Carry shapes over to an unlabelled image with Ctrl+Shift held, save, undo a move back to the
# saved state (clean again), redo it (unsaved again), and quit answering Save.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

dir="$(copy_fixture labelled)"
start_markora "$dir"
win="$(wait_window 'a\.png$')"
locate_image 400 300

keys "$win" ctrl+shift+d
win="$(wait_window 'b\.png\*$')"

keys "$win" ctrl+s
save_dialog="$(wait_window '^Choose File$')"
keys "$save_dialog" Return
wait_for test -f "$dir/b.json"
win="$(wait_window 'b\.png$')"
same_square="[[round(x) for x in p] for p in d['shapes'][0]['points']] == [[60, 60], [120, 60], [120, 120], [60, 120]]"
json_check "$dir/b.json" "[s['label'] for s in d['shapes']] == ['cat'] and d['imagePath'] == 'b.png'"
json_check "$dir/b.json" "$same_square"

# Move the square in edit mode, take the move back to the saved state, then bring it back.
keys "$win" ctrl+j
drag_image 90 90 130 110
win="$(wait_window 'b\.png\*$')"
keys "$win" ctrl+z
win="$(wait_window 'b\.png$')"
keys "$win" ctrl+shift+z
win="$(wait_window 'b\.png\*$')"

keys "$win" ctrl+q
question="$(wait_window '^Save annotations\?$')"
keys "$question" Return
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "markora ended with status $EXIT_STATUS"
json_check "$dir/b.json" "[[round(x) for x in p] for p in d['shapes'][0]['points']] == [[100, 80], [160, 80], [160, 140], [100, 140]]"
cmp -s "$dir/a.json" "$FIXTURES/labelled/a.json" || fail "a.json changed"
echo "carry over and undo: ok"
