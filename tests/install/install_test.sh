#!/usr/bin/env bash
# The installed program, tried from a temporary DESTDIR:
#   install_test.sh BUILD_DIR SOURCE_DIR APP_ID ISH_LIBRARY(0|1) CASE
# CASE: files | validate | logdump | start | open | demo | package | lintian
set -euo pipefail
build=$1 src=$2 id=$3 ish=$4 case=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/pelto-install.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dest="$work/dest"
DESTDIR="$dest" cmake --install "$build" --prefix /usr >/dev/null
bin="$dest/usr/bin"

# Starts the installed pelto offscreen with a fresh home directory.
start_pelto() {
  mkdir -p "$work/home"
  env -i PATH="$bin:/usr/bin:/bin" HOME="$work/home" QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
    "$bin/pelto" "$@" >"$work/out" 2>&1 &
  pid=$!
}
# Waits (at most 60 s) until the file exists and holds the text.
wait_for() {
  for _ in $(seq 600); do
    if [ -e "$1" ] && { [ -z "$2" ] || grep -qF -- "$2" "$1"; }; then return 0; fi
    kill -0 "$pid" 2>/dev/null || { cat "$work/out" >&2; fail "pelto ended before $1 held $2"; }
    sleep 0.1
  done
  fail "$1 never held $2"
}
# Asks pelto to end and expects a clean end.
stop_pelto() {
  kill -TERM "$pid"
  local status=0
  wait "$pid" || status=$?
  pid=
  [ "$status" -eq 0 ] || { cat "$work/out" >&2; fail "pelto ended with status $status"; }
}

case "$case" in
files)
  expected=(
    "usr/bin/pelto"
    "usr/bin/pelto-connect"
    "usr/bin/pelto-export"
    "usr/bin/pelto-library"
    "usr/bin/pelto-logdump"
    "usr/share/applications/$id.desktop"
    "usr/share/icons/hicolor/128x128/apps/pelto.png"
    "usr/share/icons/hicolor/256x256/apps/pelto.png"
    "usr/share/icons/hicolor/48x48/apps/pelto.png"
    "usr/share/icons/hicolor/scalable/apps/pelto.svg"
    "usr/share/doc/pelto/changelog.gz"
    "usr/share/doc/pelto/copyright"
    "usr/share/man/man1/pelto-connect.1.gz"
    "usr/share/man/man1/pelto-export.1.gz"
    "usr/share/man/man1/pelto-library.1.gz"
    "usr/share/man/man1/pelto-logdump.1.gz"
    "usr/share/man/man1/pelto.1.gz"
    "usr/share/man/man5/pelto-autopilot.5.gz"
    "usr/share/metainfo/$id.metainfo.xml"
  )
  actual=$(cd "$dest" && find . \( -type f -o -type l \) -printf '%P\n' | grep -v '/libpelto-ish\.so' | sort)
  diff <(printf '%s\n' "${expected[@]}" | sort) <(echo "$actual") || fail "installed files differ (< expected, > installed)"
  if [ "$ish" = 1 ]; then
    # A plug-in in the program's private folder, not where the system's
    # loader looks up libraries by name; the installed program looks there,
    # relative to its own directory.
    found=$(cd "$dest" && find . -name 'libpelto-ish.so*' -printf '%P\n')
    [[ "$found" =~ ^usr/lib/([a-z0-9_]+-linux-[a-z0-9_]+/)?pelto/libpelto-ish\.so$ ]] ||
      fail "libpelto-ish.so is not alone in the private folder: $found"
    [ "$(stat -c %a "$dest/$found")" = 644 ] || fail "the plug-in's mode is $(stat -c %a "$dest/$found")"
    rel=$(realpath -s --relative-to="$bin" "$(dirname "$dest/$found")")
    grep -qaF "$rel" "$bin/pelto" || fail "the installed pelto does not look in $rel"
  fi
  # Compressed without a name or time stamp (gzip -n).
  for gz in usr/share/man/man1/pelto.1.gz usr/share/doc/pelto/changelog.gz; do
    [ "$(od -An -tu4 -j4 -N4 "$dest/$gz" | tr -d ' ')" = 0 ] || fail "$gz carries a time stamp"
  done
  cmp <(zcat "$dest/usr/share/man/man1/pelto.1.gz") "$src/docs/man/pelto.1" || fail "pelto.1.gz is not docs/man/pelto.1"
  for p in "$bin/pelto" "$bin/pelto-logdump" "$bin/pelto-export" "$bin/pelto-library" "$bin/pelto-connect"; do [ -x "$p" ] || fail "$p is not executable"; done
  # The PNG icons are what their folders say.
  for s in 48 128 256; do
    file "$dest/usr/share/icons/hicolor/${s}x${s}/apps/pelto.png" | grep -q "PNG image data, $s x $s" ||
      fail "pelto.png of ${s}x${s} has another size"
  done
  ;;
validate)
  desktop-file-validate "$dest/usr/share/applications/$id.desktop"
  appstreamcli validate --no-net "$dest/usr/share/metainfo/$id.metainfo.xml"
  entry="$dest/usr/share/applications/$id.desktop"
  for line in 'Exec=pelto %f' 'Categories=Network;News;' 'MimeType=text/x-log;' 'StartupWMClass=Pelto' 'Icon=pelto'; do
    grep -qxF "$line" "$entry" || fail "the desktop entry lacks $line"
  done
  # Found by a search in Japanese; every installed program named; MIT.
  metainfo="$dest/usr/share/metainfo/$id.metainfo.xml"
  python3 - "$metainfo" <<'PY' || fail "the metainfo lacks what it should name"
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
lang = '{http://www.w3.org/XML/1998/namespace}lang'
ok = True
def need(cond, what):
    global ok
    if not cond:
        print('metainfo: ' + what, file=sys.stderr)
        ok = False
need(root.findtext('project_license') == 'MIT', 'project_license is not MIT')
need({b.text for b in root.iter('binary')} == {'pelto', 'pelto-logdump', 'pelto-export', 'pelto-library', 'pelto-connect'}, 'provides')
ja_keywords = {k.text for k in root.iter('keyword') if k.get(lang) == 'ja'}
need({'オフライン', 'リーダー'} <= ja_keywords, 'Japanese keywords')
ja_text = ''.join(p.text or '' for p in root.find('description') if p.get(lang) == 'ja')
need('オフラインリーダー' in ja_text, 'a Japanese description')
sys.exit(0 if ok else 1)
PY
  grep -q '^Comment\[ja\]=' "$entry" && grep -q '^Comment=' "$entry" || fail "the desktop entry lacks a comment"
  grep -qF '<image>' "$dest/usr/share/metainfo/$id.metainfo.xml" || fail "no screenshot in the metainfo"
  for page in pelto pelto-logdump pelto-export pelto-library pelto-connect; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$dest/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man page $page: $warnings"
  done
  ;;
logdump)
  "$bin/pelto-logdump" --text --freepost --filenews "$src/tests/data/sample.log" >"$work/dump"
  cmp "$work/dump" "$src/tests/data/sample.dump" || fail "the installed pelto-logdump prints another dump"
  "$bin/pelto-logdump" --version | grep -q '^pelto-logdump ' || fail "pelto-logdump --version"
  ;;
start)
  # --help and --version need no display.
  env -i PATH="$bin:/usr/bin:/bin" "$bin/pelto" --help | grep -q '^usage: pelto' || fail "pelto --help"
  env -i PATH="$bin:/usr/bin:/bin" "$bin/pelto" --version | grep -q '^pelto ' || fail "pelto --version"
  # A fresh home: the settings go to ~/.config/pelto/, never beside the
  # executable; the network question is open when the request to end comes.
  start_pelto
  ini="$work/home/.config/pelto/pelto.INI"
  wait_for "$ini" ""
  stop_pelto
  [ "$(stat -c %a "$work/home/.config/pelto")" = 700 ] || fail "the settings directory is not private"
  grep -q '^\[PLT\]' "$ini" || fail "the shut-down did not save section PLT"
  [ ! -e "$bin/pelto.INI" ] || fail "settings were written beside the installed executable"
  ;;
open)
  # pelto --settings FILE LOG: the named settings, the named log opened
  # (its senders reach the ID list), the temporary file's place beside it.
  mkdir -p "$work/setup" "$work/logs"
  cp "$src/tests/data/sample.log" "$work/logs/"
  # The board list of the log is known, so no question stops the load.
  {
    printf '[PLT]\r\nOpenNet=0\r\nDefNet=demo\r\nNewFileOpen=0\r\n[BBSList]\r\ndemo=demo\r\n'
    printf '[demo]\r\nLogDir=%s\r\nLogFile=*.log\r\n[demoBoard]\r\n' "$work/logs"
    bash "$src/scripts/board_list_keys.sh" "$bin/pelto-logdump" "$work/logs/sample.log"
  } >"$work/setup/my.INI"
  start_pelto --settings "$work/setup/my.INI" "$work/logs/sample.log"
  wait_for "$work/setup/my.INI" "[demo_IDList]"
  stop_pelto
  [ ! -e "$work/home/.config/pelto" ] || fail "a named settings file still created ~/.config/pelto"
  ;;
demo)
  # The README's first run: a portable folder, the demo settings written by
  # first_run.sh; the sample log opens with no question about its board list
  # (a question would stop the load before the senders reach the ID list).
  mkdir -p "$work/b"
  cp "$bin/pelto" "$bin/pelto-logdump" "$work/b/"
  env -i PATH="/usr/bin:/bin" HOME="$work/home" DISPLAY=:0 QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
    bash "$src/scripts/first_run.sh" "$work/b" >"$work/out" 2>&1 &
  pid=$!
  wait_for "$work/b/pelto.INI" "[demo_IDList]"
  stop_pelto
  ;;
package)
  # The Debian package: its dependencies come from the linked libraries plus
  # the Japanese fonts, and it holds the same files.
  (cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null)
  deb=$(ls "$work"/pkg/pelto_*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  for d in fonts-noto-cjk libqt6widgets6 libqt6svg6 libc6; do
    grep -Eq "(^|, )$d( |,|\$)" <<<"$depends" || fail "Depends lacks $d: $depends"
  done
  dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | sort >"$work/debfiles"
  (cd "$dest" && find . \( -type f -o -type l \) -printf '%P\n' | sort) >"$work/destfiles"
  diff "$work/destfiles" "$work/debfiles" || fail "the package holds other files than the install"
  mkdir "$work/x" && dpkg-deb -x "$deb" "$work/x"
  "$work/x/usr/bin/pelto" --version | grep -q '^pelto ' || fail "the packaged pelto does not run"
  # The package's version is the program's version text, and so is the
  # changelog's newest entry.
  shown=$("$work/x/usr/bin/pelto" --version)
  [ "pelto $(dpkg-deb -f "$deb" Version)" = "$shown" ] || fail "package version $(dpkg-deb -f "$deb" Version), program: $shown"
  [ "pelto $(zcat "$work/x/usr/share/doc/pelto/changelog.gz" | dpkg-parsechangelog -l - -S Version)" = "$shown" ] ||
    fail "the changelog's newest entry is not $shown"
  ;;
lintian)
  # No error and no warning from lintian, and none of the hardening tags
  # that some lintian versions give as information only (relro, bindnow,
  # pie). hardening-no-fortify-functions stays information: it also stands
  # for a binary whose every libc call was checked at compile time.
  command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"
  (cd "$build" && cpack -G DEB -B "$work/pkg" >/dev/null)
  deb=$(ls "$work"/pkg/pelto_*.deb)
  status=0
  lintian --display-info --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || status=$?
  cat "$work/lintian"
  if grep -E '^(E|W): |hardening-no-(relro|bindnow|pie)' "$work/lintian" >/dev/null; then fail "lintian found faults"; fi
  [ "$status" = 0 ] || fail "lintian ended with status $status"
  ;;
*)
  fail "unknown case $case"
  ;;
esac
echo "install $case: ok"
