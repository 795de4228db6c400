#!/usr/bin/env bash
# Every translations file is current: lupdate over the sources changes
# nothing in it, so no text of the program lacks its translation and no
# translation stands for a text the program no longer has.
# Usage (in the source folder): ts_current_test.sh TS... -- LUPDATE ARGS...
set -euo pipefail
files=()
while [ "$1" != "--" ]; do files+=("$1"); shift; done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for ts in "${files[@]}"; do
  copy="$work/$(basename "$ts")"
  cp "$ts" "$copy"
  "$@" -ts "$copy"
  if grep -q 'type="unfinished"' "$copy"; then
    echo "$(basename "$ts"): texts without a translation:" >&2
    grep -B1 'type="unfinished"' "$copy" | grep '<source>' >&2
    status=1
  fi
  if ! cmp -s "$ts" "$copy"; then
    echo "$(basename "$ts") is not current (cmake --build BUILD --target pelto_lupdate):" >&2
    diff -u "$ts" "$copy" >&2 || true
    status=1
  fi
done
exit $status
