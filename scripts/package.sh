#!/usr/bin/env bash
# Builds the Debian package of Pelto (installing what the build needs) into
# build-package/ and checks it with lintian (no error, no warning); install
# it with
#   apt-get install ./build-package/pelto_*.deb
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export PELTO_BUILD_DIR="${PELTO_PACKAGE_BUILD_DIR:-$here/build-package}"
PELTO_CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DPELTO_BUILD_TESTS=OFF -DPELTO_BUILD_BENCH=OFF" \
  source "$here/scripts/setup.sh"
cd "$PELTO_BUILD_DIR"
rm -f pelto_*.deb
cpack -G DEB >/dev/null
deb=$(ls "$PELTO_BUILD_DIR"/pelto_*.deb)
lintian --fail-on error,warning "$deb"
echo "$deb"
