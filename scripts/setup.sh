#!/usr/bin/env bash
# Installs what Pelto needs from Debian's packages (when missing), then
# configures and builds. Sourced by run.sh, test.sh and package.sh; safe to
# run alone.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${PELTO_BUILD_DIR:-$here/build}"

packages=(cmake g++ ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev
          qt6-base-dev qt6-svg-dev libqt6svg6 fonts-noto-cjk clang libclang-rt-14-dev
          xvfb xauth xdotool python3
          desktop-file-utils appstream dpkg-dev file man-db qt6-translations-l10n lintian zlib1g-dev
          libtelnet-dev libvterm-dev qt6-l10n-tools
          libssh-dev openssh-server qtkeychain-qt6-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q </dev/null
    apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
  else
    echo "setup: missing Debian packages; run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi

# PELTO_CMAKE_ARGS adds configure options; PELTO_BUILD_TARGETS names the
# targets to build (default: all of them).
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${PELTO_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --parallel "$(nproc)" ${PELTO_BUILD_TARGETS:+--target $PELTO_BUILD_TARGETS}
