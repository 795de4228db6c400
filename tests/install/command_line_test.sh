#!/usr/bin/env bash
# Every program's command line (the benchmarks' too), run without a display (no DISPLAY, no
# WAYLAND_DISPLAY, no QT_QPA_PLATFORM) in an empty working directory:
#   command_line_test.sh VERSION_H PROGRAM...
# --help and --version answer on standard output with status 0, the version
# text of src/text/version.h; an unknown option and the other usage errors
# end with status 2, a message on standard error and nothing written.
set -euo pipefail
version_h=$1
shift
version=$(sed -n 's/.*kVersionText\[\] = "\([^"]*\)".*/\1/p' "$version_h")
[ -n "$version" ] || { echo "FAIL: no version text in $version_h" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pelto-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run STATUS PROGRAM ARGS...: runs it in an empty directory and checks its
# status; leaves its output in $work/out and $work/err.
run() {
  local want=$1 prog=$2 status=0
  shift 2
  rm -rf "$work/cwd" && mkdir "$work/cwd"
  (cd "$work/cwd" && env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 "$prog" "$@" \
    >"$work/out" 2>"$work/err" </dev/null) || status=$?
  local shown
  shown="$(basename "$prog") $*"
  [ "$status" = "$want" ] || fail "$shown: status $status, not $want: $(head -c 300 "$work/err")"
  [ -n "${writes:-}" ] || [ -z "$(ls -A "$work/cwd")" ] ||
    fail "$shown: wrote $(ls -A "$work/cwd" | head -3 | tr '\n' ' ')"
  if [ "$want" = 2 ]; then
    [ -s "$work/err" ] || fail "$shown: no message on standard error"
    [ ! -s "$work/out" ] || fail "$shown: wrote to standard output"
  fi
}

for prog in "$@"; do
  name=$(basename "$prog")
  for help in --help -h; do
    run 0 "$prog" "$help"
    grep -q "^usage: $name " "$work/out" || fail "$name $help: no usage line on standard output"
  done
  run 0 "$prog" --version
  [ "$(cat "$work/out")" = "$name $version" ] || fail "$name --version printed: $(cat "$work/out")"
  for bad in --bogus -Z --help=x --version=1; do run 2 "$prog" "$bad"; done
  run 2 "$prog" --bogus some.log
  case "$name" in
  pelto)
    run 2 "$prog" --settings
    run 2 "$prog" --settings=
    run 2 "$prog" a.log b.log
    run 2 "$prog" -platform
    run 2 "$prog" --settings a.INI --settings b.INI
    ;;
  pelto-logdump)
    run 2 "$prog"
    run 2 "$prog" a.log b.log
    run 2 "$prog" --text=1 a.log
    ;;
  pelto-loggen)
    run 2 "$prog"
    run 2 "$prog" out.log 12x
    run 2 "$prog" out.log 1000 10 100
    run 2 "$prog" out.log -5
    run 2 "$prog" a b c d e f g h
    # "--" ends the options: a file may be named like one.
    writes=1 run 0 "$prog" -- --help 1000 3 1 0 2
    [ "$(ls -A "$work/cwd")" = --help ] || fail "pelto-loggen -- --help did not write the file --help"
    ;;
  pelto_bench | pelto_settings_bench | pelto_window_bench | pelto_ish_bench)
    # Google Benchmark's own flags are checked as well.
    run 2 "$prog" --benchmark_bogus=1
    run 2 "$prog" stray
    ;;
  pelto_export_bench | pelto_search_bench)
    run 2 "$prog" --reps=0
    run 2 "$prog" --size-mib=x
    run 2 "$prog" stray
    ;;
  pelto_tree_bench | pelto_compose_bench | pelto_terminal_bench)
    run 2 "$prog" 12x
    run 2 "$prog" 0
    run 2 "$prog" 3 4
    ;;
  esac
  case "$name" in
  pelto_bench) run 2 "$prog" --pelto-reps=0 ;;
  pelto_settings_bench) run 2 "$prog" --pelto-keys ;;
  pelto_window_bench) run 2 "$prog" --pelto-log-mib=0 ;;
  esac
done
[ "$failures" = 0 ] || exit 1
echo "command lines: ok"
