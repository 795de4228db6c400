#!/usr/bin/env bash
# Starts Pelto from a build directory. On the first run (no settings file
# beside the executable yet) it first writes one with a demo network whose
# log directory holds copies of the bundled sample logs, and the board list
# of the sample log opened at start. An existing settings file is never
# touched.
#
#   scripts/first_run.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: first_run.sh BUILD_DIR}" && pwd)
shift || true
exe="$build/pelto"
ini="$build/pelto.INI"

if [ ! -e "$ini" ]; then
  demo="$build/demo-logs"
  mkdir -p "$demo"
  shopt -s nullglob
  logs=("$here"/tests/data/*.log)
  shopt -u nullglob
  if [ ${#logs[@]} -gt 0 ]; then
    cp -n "${logs[@]}" "$demo"/
    # The whole sample log is the newest, so it is the one opened at start.
    if [ -e "$demo/sample.log" ]; then touch "$demo/sample.log"; fi
  fi
  # The settings file is CP932 with CR LF line ends.
  tmp=$(mktemp "$build/.pelto.INI.XXXXXX")
  chmod 644 "$tmp"
  trap 'rm -f "$tmp"' EXIT
  {
    printf '[PLT]\r\n'
    printf 'OpenNet=0\r\nDefNet=demo\r\nNewFileOpen=1\r\nTreeOpen=1\r\n'
    printf '[BBSList]\r\n'
    printf 'demo=デモネット\r\n'
    printf '[demo]\r\n'
    printf 'LogDir=%s\r\n' "$demo"
    printf 'LogFile=*.log\r\n'
    printf 'UpFile=%s\r\n' "$build/UP.TXT"
  } | iconv -f UTF-8 -t CP932 > "$tmp" || {
    echo "first_run: the build path cannot be written in CP932: $build" >&2
    exit 1
  }
  # The board list of the log opened at start, so that the first start does
  # not ask about a changed list the user never had.
  if [ -e "$demo/sample.log" ] && [ -x "$build/pelto-logdump" ]; then
    { printf '[demoBoard]\r\n'; bash "$here/scripts/board_list_keys.sh" "$build/pelto-logdump" "$demo/sample.log"; } >> "$tmp"
  fi
  # No clobbering: a settings file that appeared meanwhile stays as it is.
  mv -n "$tmp" "$ini"
  rm -f "$tmp"
  trap - EXIT
  if [ -e "$ini" ]; then echo "first_run: wrote $ini with the demo network (logs in $demo)"; fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  echo "first_run: no display; running under xvfb-run" >&2
  exec xvfb-run -a "$exe" "$@"
fi
exec "$exe" "$@"
