#!/usr/bin/env bash
# Builds Pelto (installing what it needs) and starts it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Only what the window needs; the test command builds the rest.
PELTO_BUILD_TARGETS="pelto pelto-logdump" source "$here/scripts/setup.sh"
build="${PELTO_BUILD_DIR:-$here/build}"
if [ -x "$build/pelto" ] && [ -x "$here/scripts/first_run.sh" ]; then
  exec "$here/scripts/first_run.sh" "$build" "$@"
fi
# Until the window is built the program is its log dump on the sample log.
exec "$build/pelto-logdump" "$here/tests/data/sample.log"
