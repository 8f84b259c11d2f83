#!/usr/bin/env bash
# A broken label file shows the error box; the program goes on with the next image and leaves
# the broken file untouched.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

dir="$(copy_fixture broken)"
start_markora "$dir"
error_box="$(wait_window '^Error opening file$')"
keys "$error_box" Return
wait_no_window '^Error opening file$'

keys "$MAIN_WINDOW" d
win="$(wait_window 'b\.png$')"
locate_image 400 300
keys "$win" ctrl+r
click_image 30 30
click_image 90 80
answer_label box
keys "$win" ctrl+s
save_dialog="$(wait_window '^Choose File$')"
keys "$save_dialog" Return
wait_for test -f "$dir/b.json"
json_check "$dir/b.json" "[s['label'] for s in d['shapes']] == ['box']"
cmp -s "$dir/a.json" "$FIXTURES/broken/a.json" || fail "the broken a.json was changed"

keys "$win" ctrl+q
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "markora ended with status $EXIT_STATUS"
echo "broken label file: ok"
