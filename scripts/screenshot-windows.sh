#!/usr/bin/env bash
# Builds the Windows programs and regenerates docs/console-windows.png under
# Wine: the console after the write of 7 to register 02 of the native peer,
# request and echo shown (the Windows console test takes the picture); then
# docs/console-windows-150.png, the same at 150 % (144 DPI, a prefix of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-win}
BUILD_QUIET=1 bash scripts/build-windows.sh
# Wine's drive Z: is the host's root.
picture() {
  local out=$1 dpi=$2
  rm -f "$out"
  KESTREL_WINE_DPI=$dpi KESTREL_WINDOWS_PICTURE="Z:$out" \
    GTEST_FILTER='ConsoleOnPeer.WriteOfSevenToRegister02ShowsRequestAndEcho' \
    ctest --test-dir "$WIN_BUILD_DIR" -R '^win32_tests$' --output-on-failure
  [ -s "$out" ] || { echo "screenshot-windows: no picture was written" >&2; exit 1; }
  echo "screenshot-windows: $out"
}
picture "$(pwd)/docs/console-windows.png" ""
picture "$(pwd)/docs/console-windows-150.png" 144
