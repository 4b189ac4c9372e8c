#!/usr/bin/env bash
# The Windows program's start-up under Wine: builds (scripts/build-windows.sh),
# then, each in a fresh prefix on a virtual display of its own, times the
# console's start-up steps one by one, and Kestrel.exe against a bare Win32
# dialog built here (bench/win32): time to a shown window and memory, as
# medians and ratios from one run. Between the two runs console-template, the
# console's window shown by the framework with nothing of the console behind
# it: what Windows takes for that window, apart from what the console's own
# start-up adds. BENCH_STARTUP_RUNS sets the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
WIN_BUILD_DIR=${WIN_BUILD_DIR:-build-win}
BUILD_QUIET=1 bash scripts/build-windows.sh
cmake --build "$WIN_BUILD_DIR" --target bare-dialog console-template kestrel-startup-win kestrel-startup-steps >/dev/null
wine_run() { bash tests/wine/wine-test.sh run "$WIN_BUILD_DIR/wine-test.conf" "$@" 2>&1 | grep -v '^wine-test:'; }
winpath() { echo "Z:$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

echo "machine: $(nproc) cores,$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $(grep -m1 '^CMAKE_BUILD_TYPE' "$WIN_BUILD_DIR/CMakeCache.txt" | cut -d= -f2), Kestrel.exe $(stat -c %s "$WIN_BUILD_DIR/Kestrel.exe") bytes (stripped)"
echo
echo "== the console's start-up steps under Wine"
wine_run "$WIN_BUILD_DIR/bench/win32/kestrel-startup-steps.exe" 3
echo
echo "== Kestrel.exe against a bare dialog under Wine (ratios to the bare dialog)"
wine_run "$WIN_BUILD_DIR/bench/win32/kestrel-startup-win.exe" "${BENCH_STARTUP_RUNS:-10}" \
  "$(winpath "$WIN_BUILD_DIR/bench/win32/bare-dialog.exe")" \
  "$(winpath "$WIN_BUILD_DIR/bench/win32/console-template.exe")" "$(winpath "$WIN_BUILD_DIR/Kestrel.exe")"
echo "goals: start-up within 1.5x the bare dialog's, memory within 1.3x"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
