# Shared steps of the end-to-end workflows: the real markora in a real X server, driven by xdotool.
# A workflow script sources this file with the markora executable as its first argument.
set -euo pipefail

MARKORA_BIN="$(realpath "${1:?usage: $0 PATH_TO_MARKORA}")"
E2E_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
FIXTURES="${MARKORA_FIXTURES:-$E2E_DIR/../fixtures}/e2e"
WAIT_SECONDS="${E2E_WAIT_SECONDS:-60}"

# Every workflow runs inside its own X server; re-enter the calling script under it once. The
# server picks a free display itself (-displayfd): choosing one beforehand, as xvfb-run -a does,
# races with other X servers started at the same moment.
if [ -z "${E2E_IN_XVFB:-}" ]; then
  xdir="$(mktemp -d)"
  mkfifo "$xdir/display"
  Xvfb -displayfd 3 -screen 0 1400x1000x24 -nolisten tcp 3>"$xdir/display" 2>"$xdir/xvfb.log" &
  xpid=$!
  display=""
  read -r display <"$xdir/display" || true
  if [ -z "$display" ]; then
    echo "FAIL: the X server did not start" >&2
    cat "$xdir/xvfb.log" >&2
    exit 1
  fi
  status=0
  env E2E_IN_XVFB=1 DISPLAY=":$display" bash "$0" "$@" || status=$?
  kill "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  rm -rf "$xdir"
  exit "$status"
fi

# The test run's offscreen platform must not reach the program: it draws into the X server here.
export QT_QPA_PLATFORM=xcb
# Nothing here draws with OpenGL: without this, xcb loads the GLX integration and the system GL
# driver, which it unloads at exit, and the leak check then reports what the driver kept.
export QT_XCB_GL_INTEGRATION=none
# The workflows find dialogs by their English titles: the interface speaks English whatever
# the machine's language (the Chinese interface has Chinese titles).
export LANG=en_US.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES
WORK="$(mktemp -d)"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/markora" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# A roomy window, so that the canvas shows the whole image.
cat > "$XDG_CONFIG_HOME/markora/markora.conf" <<'EOF'
[window]
size=@Size(1300 900)
position=@Point(0 0)
EOF

MARKORA_PID=""
cleanup() {
  if [ -n "$MARKORA_PID" ] && kill -0 "$MARKORA_PID" 2>/dev/null; then
    kill "$MARKORA_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$WORK/markora.log" ] && tail -n 20 "$WORK/markora.log" >&2
  local w
  for w in $(xdotool search --onlyvisible --class markora 2>/dev/null); do
    echo "  window $w: '$(xdotool getwindowname "$w" 2>/dev/null)'" >&2
  done
  if [ -n "${E2E_SHOTS:-}" ]; then import -window root "$E2E_SHOTS/failure-$(basename "$0" .sh).png" || true; fi
  exit 1
}

# copy_fixture NAME: a fresh copy of a fixture folder; prints its path.
copy_fixture() {
  cp -r "$FIXTURES/$1" "$WORK/$1"
  echo "$WORK/$1"
}

# start_markora ARGS...: starts the program in the background and waits for its main window.
start_markora() {
  "$MARKORA_BIN" "$@" >"$WORK/markora.log" 2>&1 &
  MARKORA_PID=$!
  MAIN_WINDOW="$(wait_window '^markora')"
}

# find_window REGEX: the first visible window of the program whose title matches, if any.
# Titles are read from _NET_WM_NAME: Qt leaves WM_NAME empty for untitled dialogs.
find_window() {
  local w
  for w in $(xdotool search --onlyvisible --class markora 2>/dev/null); do
    if [[ "$(xdotool getwindowname "$w" 2>/dev/null)" =~ $1 ]]; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# wait_window REGEX: waits until a visible window's title matches; prints its id.
wait_window() {
  local deadline=$((SECONDS + WAIT_SECONDS)) id
  until id="$(find_window "$1")"; do
    [ $SECONDS -lt $deadline ] || fail "no window titled like '$1' appeared"
    sleep 0.2
  done
  echo "$id"
}

# wait_no_window REGEX: waits until no visible window's title matches.
wait_no_window() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  while find_window "$1" >/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "window titled like '$1' did not go away"
    sleep 0.2
  done
}

# wait_for CONDITION...: polls a command until it succeeds.
wait_for() {
  local deadline=$((SECONDS + WAIT_SECONDS))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "timed out waiting for: $*"
    sleep 0.2
  done
}

# process_ended PID: gone or a zombie waiting to be reaped.
process_ended() {
  local state
  state="$(ps -o stat= -p "$1" 2>/dev/null || true)"
  [ -z "$state" ] || [[ "$state" == Z* ]]
}

# wait_exit: waits for the program to end and sets EXIT_STATUS (call it in this shell, not in $(...)).
wait_exit() {
  EXIT_STATUS=0
  wait_for process_ended "$MARKORA_PID"
  wait "$MARKORA_PID" || EXIT_STATUS=$?
  MARKORA_PID=""
}

focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; }

# keys WINDOW KEY...: sends key presses to a window after focusing it.
keys() {
  local window="$1"; shift
  focus "$window"
  xdotool key --clearmodifiers --delay 60 "$@"
}

type_text() {
  local window="$1"; shift
  focus "$window"
  xdotool type --clearmodifiers --delay 40 "$*"
}

# locate_image WIDTH HEIGHT: finds the image on screen by its magenta background and sets
# IMG_X, IMG_Y (screen position of pixel 0,0) and IMG_SCALE (screen pixels per image pixel).
# Waits until the canvas has painted the image.
locate_image() {
  local width="$1" height="$2" deadline=$((SECONDS + WAIT_SECONDS)) geometry
  while :; do
    import -window root "$WORK/screen.png"
    geometry="$(convert "$WORK/screen.png" -fuzz 3% -fill black +opaque '#ff00ff' -format '%@' info: 2>/dev/null)"
    if [[ "$geometry" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -gt 10 ]; then
      break
    fi
    [ $SECONDS -lt $deadline ] || fail "image not found on screen ($geometry)"
    sleep 0.3
  done
  IMG_X="${BASH_REMATCH[3]}"; IMG_Y="${BASH_REMATCH[4]}"
  IMG_SCALE="$(awk -v w="${BASH_REMATCH[1]}" -v W="$width" 'BEGIN { printf "%.6f", w / W }')"
}

# screen_xy X Y: the screen position of image pixel (X, Y).
screen_xy() {
  awk -v x="$1" -v y="$2" -v ox="$IMG_X" -v oy="$IMG_Y" -v s="$IMG_SCALE" \
    'BEGIN { printf "%d %d", ox + (x + 0.5) * s, oy + (y + 0.5) * s }'
}

# click_image X Y: a left click on image pixel (X, Y).
click_image() {
  # shellcheck disable=SC2046
  xdotool mousemove --sync $(screen_xy "$1" "$2")
  xdotool click 1
  sleep 0.15
}

# drag_image X1 Y1 X2 Y2: a left-button drag between two image pixels.
drag_image() {
  # shellcheck disable=SC2046
  xdotool mousemove --sync $(screen_xy "$1" "$2")
  xdotool mousedown 1
  local step
  for step in 1 2 3 4 5; do
    # shellcheck disable=SC2046
    xdotool mousemove --sync $(screen_xy "$(( $1 + ($3 - $1) * step / 5 ))" "$(( $2 + ($4 - $2) * step / 5 ))")
    sleep 0.05
  done
  xdotool mouseup 1
  sleep 0.15
}

# answer_label TEXT: answers the label dialog with TEXT and Enter.
answer_label() {
  local dialog
  dialog="$(wait_window '^markora$')"
  focus "$dialog"
  xdotool key --clearmodifiers ctrl+a
  xdotool type --clearmodifiers --delay 40 "$1"
  xdotool key --clearmodifiers Return
  wait_no_window '^markora$'
}

# json_check FILE PYTHON_EXPRESSION: evaluates an assertion on the parsed label file `d`.
json_check() {
  python3 - "$1" "$2" <<'EOF'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    d = json.load(f)
if not eval(sys.argv[2]):
    print("assertion failed: %s\nfile: %s" % (sys.argv[2], json.dumps(d)[:2000]), file=sys.stderr)
    sys.exit(1)
EOF
}

export PYTHONDONTWRITEBYTECODE=1
