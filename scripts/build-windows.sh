#!/usr/bin/env bash
# Sets up what the Windows build needs (MinGW-w64, Wine, GoogleTest's
# sources), then cross-builds into build-win/ (or $WIN_BUILD_DIR). The serial
# tests under Wine talk to one native helper, kestrel_wine_peer, built first
# into build-win/native/. BUILD_QUIET=1 as for scripts/build.sh. A Release
# build: the tests run on the code that is shipped (build-win/Kestrel.exe,
# stripped, and the zip and installer made from it).
set -euo pipefail
cd "$(dirname "$0")/.."
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-win}
BUILD_DIR=$WIN_BUILD_DIR bash scripts/setup.sh windows

native=$WIN_BUILD_DIR/native
BUILD_DIR=$native BUILD_TARGETS=kestrel_wine_peer bash scripts/build.sh -DKESTREL_WITH_GUI=OFF
BUILD_DIR=$WIN_BUILD_DIR bash scripts/build.sh \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DKESTREL_WINE_PEER="$PWD/$native/tests/support/kestrel_wine_peer" "$@"
# The installer beside the zip: build-win/Kestrel-<version>-win64.exe.
cpack_log=$WIN_BUILD_DIR/cpack.log
if ! (cd "$WIN_BUILD_DIR" && cpack -G NSIS) >"$cpack_log" 2>&1; then
  echo "build-windows: the installer failed; the last lines of $cpack_log:" >&2
  tail -n 20 "$cpack_log" >&2
  exit 1
fi
