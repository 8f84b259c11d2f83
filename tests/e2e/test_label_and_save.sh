#!/usr/bin/env bash
# Open a folder, draw and label a polygon and a rectangle, save with Ctrl+S, check the label file.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

dir="$(copy_fixture folder)"
start_markora "$dir"
win="$(wait_window 'a\.png')"
locate_image 400 300

keys "$win" ctrl+n
click_image 50 50
click_image 150 40
click_image 160 140
click_image 60 130
click_image 50 50
answer_label cat

keys "$win" ctrl+r
click_image 250 100
click_image 350 250
answer_label box

keys "$win" ctrl+s
save_dialog="$(wait_window '^Choose File$')"
keys "$save_dialog" Return
wait_for test -f "$dir/a.json"

near='lambda p, q: abs(p[0] - q[0]) <= 2 and abs(p[1] - q[1]) <= 2'
json_check "$dir/a.json" "[s['label'] for s in d['shapes']] == ['cat', 'box']"
json_check "$dir/a.json" "[s['shape_type'] for s in d['shapes']] == ['polygon', 'rectangle']"
json_check "$dir/a.json" "len(d['shapes'][0]['points']) == 4 and all(($near)(p, q) for p, q in zip(d['shapes'][0]['points'], [[50, 50], [150, 40], [160, 140], [60, 130]]))"
json_check "$dir/a.json" "all(($near)(p, q) for p, q in zip(d['shapes'][1]['points'], [[250, 100], [350, 250]]))"
json_check "$dir/a.json" "d['imagePath'] == 'a.png' and d['imageHeight'] == 300 and d['imageWidth'] == 400"

keys "$win" ctrl+q
wait_exit
[ "$EXIT_STATUS" = 0 ] || fail "markora ended with status $EXIT_STATUS"
echo "label and save: ok"
