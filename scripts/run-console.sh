#!/usr/bin/env bash
# Sets up (the run tier only), builds and starts the console. Without a
# display ($DISPLAY or $WAYLAND_DISPLAY) it starts the console on a virtual
# display (Xvfb), saves a screenshot of the window, prints where it is and exits.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
BUILD_QUIET=1 BUILD_TARGETS="Kestrel kestrel-screenshot" bash scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$BUILD_DIR/app/Kestrel"
fi

out="$(pwd)/$BUILD_DIR/console.png"
# The real xcb platform on a virtual screen large enough for the window.
xvfb-run -a -s "-screen 0 1280x1024x24" "$BUILD_DIR/docs/tools/kestrel-screenshot" "$out" >/dev/null 2>&1
echo "No display found: the console ran on a virtual display."
echo "Screenshot of the console: $out"
