#!/usr/bin/env bash
# Takes the README's screenshot: the built markora on a copy of examples/ with a labelled street
# scene, under Xvfb. Usage: scripts/make-screenshot.sh PATH_TO_MARKORA [OUTPUT_PNG]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
markora="$(realpath "${1:?usage: make-screenshot.sh PATH_TO_MARKORA [OUTPUT_PNG]}")"
output="$(realpath -m "${2:-$root/docs/screenshot.png}")"
if [ -z "${SHOT_IN_XVFB:-}" ]; then
  exec env SHOT_IN_XVFB=1 xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
work="$(mktemp -d)"
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$work"' EXIT
export QT_XCB_GL_INTEGRATION=none
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME/markora" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
printf '[window]\nsize=@Size(1280 800)\nposition=@Point(0 0)\n' > "$XDG_CONFIG_HOME/markora/markora.conf"
cp -r "$root/examples" "$work/examples"
cat > "$work/examples/scene_street.json" <<'JSON'
{
  "version": "5.1.1",
  "flags": {},
  "shapes": [
    {"label": "car", "points": [[88.0, 248.0], [292.0, 357.0]], "group_id": 1, "shape_type": "rectangle", "flags": {}},
    {"label": "wheel", "points": [[140.0, 330.0], [140.0, 356.0]], "group_id": 1, "shape_type": "circle", "flags": {}},
    {"label": "wheel", "points": [[250.0, 330.0], [250.0, 356.0]], "group_id": 1, "shape_type": "circle", "flags": {}},
    {"label": "car", "points": [[378.0, 258.0], [562.0, 354.0]], "group_id": 2, "shape_type": "rectangle", "flags": {}},
    {"label": "sign", "points": [[584.0, 89.0], [626.0, 89.0], [626.0, 131.0], [611.0, 131.0], [611.0, 301.0], [599.0, 301.0], [599.0, 131.0], [584.0, 131.0]], "group_id": null, "shape_type": "polygon", "flags": {}},
    {"label": "lane", "points": [[60.0, 390.0], [300.0, 390.0], [540.0, 390.0]], "group_id": null, "shape_type": "linestrip", "flags": {}}
  ],
  "imagePath": "scene_street.jpg",
  "imageData": null,
  "imageHeight": 480,
  "imageWidth": 640
}
JSON
"$markora" "$work/examples/scene_street.jpg" >"$work/log" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  xdotool search --onlyvisible --class markora >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 2   # let the first paint and the docks settle before the picture is taken
mkdir -p "$(dirname "$output")"
import -window root -crop 1280x800+0+0 "$output"
echo "screenshot: $output"
