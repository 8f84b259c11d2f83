#!/usr/bin/env bash
# An "image" that is a FIFO is refused with the error box instead of freezing the window: the
# unsaved shape of the previous image is saved when asked, and the window goes on working.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

dir="$(copy_fixture folder)"
rm "$dir/b.png"
mkfifo "$dir/b.png"
start_markora "$dir"
win="$(wait_window 'a\.png$')"

locate_image 400 300
keys "$win" ctrl+r
click_image 30 30
click_image 90 80
answer_label box

keys "$win" d
question="$(wait_window '^Save annotations\?$')"
keys "$question" Return
save_dialog="$(wait_window '^Choose File$')"
keys "$save_dialog" Return
error_box="$(wait_window '^Error opening file$')"
wait_for test -f "$dir/a.json"
json_check "$dir/a.json" "[s['label'] for s in d['shapes']] == ['box']"
grep -q 'b.png: not a regular file' "$WORK/markora.log" || fail "the log does not give the reason"
keys "$error_box" Return
wait_no_window '^Error opening file$'

keys "$MAIN_WINDOW" a
wait_window 'a\.png$' >/dev/null
keys "$MAIN_WINDOW" ctrl+q
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "markora ended with status $EXIT_STATUS"
[ -p "$dir/b.png" ] || fail "the FIFO was replaced"
echo "fifo image: ok"
