#!/usr/bin/env bash
# With --autosave every edit reaches the label file without a save, and quitting asks nothing.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

dir="$(copy_fixture folder)"
start_markora --autosave "$dir"
win="$(wait_window 'a\.png$')"
locate_image 400 300

keys "$win" ctrl+r
click_image 20 30
click_image 120 130
answer_label dog
wait_for test -f "$dir/a.json"
json_check "$dir/a.json" "[(s['label'], s['shape_type']) for s in d['shapes']] == [('dog', 'rectangle')]"

keys "$win" ctrl+q
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "markora ended with status $EXIT_STATUS"
echo "autosave: ok"
