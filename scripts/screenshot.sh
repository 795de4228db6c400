#!/usr/bin/env bash
# Takes docs/screenshot.png: the program as a newcomer first sees it
# (scripts/first_run.sh on a scratch copy of the built executable, so the
# build's own settings file is left alone), under Xvfb, read from the
# virtual screen's frame buffer. The start-up questions and the log
# information dialog are answered with Return (xdotool).
#
#   scripts/screenshot.sh [BUILD_DIR] [OUT.png]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
out="${2:-$here/docs/screenshot.png}"
for tool in xvfb-run xdotool python3; do
  command -v "$tool" >/dev/null || { echo "screenshot: needs $tool (apt-get install xvfb xauth xdotool)" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$build/pelto" "$build/pelto-logdump" "$scratch/"
mkdir -p "$scratch/fb" "$(dirname "$out")"

xvfb-run -a -s "-screen 0 800x600x24 -br -fbdir $scratch/fb" bash -c '
  set -u
  unset WAYLAND_DISPLAY
  "$1/scripts/first_run.sh" "$2" >/dev/null 2>&1 &
  pid=$!
  step=${PELTO_SHOT_STEP:-2}
  xdotool mousemove 400 300
  # Each modal step of the start-up (the board-list question, the log
  # information dialog) takes Return, its default button, until only the
  # main window showing the log is left.
  win=
  for i in 1 2 3 4 5; do
    sleep "$step"
    visible=$(xdotool search --onlyvisible --name . 2>/dev/null | wc -l)
    win=$(xdotool search --onlyvisible --name "^Pelto : \\[" 2>/dev/null | head -1 || true)
    if [ -n "$win" ] && [ "$visible" -eq 1 ]; then break; fi
    xdotool key Return
  done
  [ -n "$win" ] || { echo "screenshot: the main window did not show" >&2; kill "$pid"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove 799 599
  sleep 1
  cp "$2/fb/Xvfb_screen0" "$2/screen.xwd"
  echo "$X $Y $WIDTH $HEIGHT" > "$2/geometry"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
' _ "$here" "$scratch"
# shellcheck disable=SC2046
python3 "$here/scripts/xwd_to_png.py" "$scratch/screen.xwd" "$out" $(cat "$scratch/geometry")
echo "screenshot: $out"
