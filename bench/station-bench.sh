#!/usr/bin/env bash
# The line station's time per unit: a plan of ten register steps (five
# writes, five reads) run for UNITS units against the simulator at 9600 on a
# socat pair, the simulator keeping the wire's time for each request,
# turnaround and reply, beside the wire's own time of the same requests and
# replies; then the time to write the three reports per unit. Prints
# figures, fails nothing.
# Usage: bench/station-bench.sh BUILD_DIR [UNITS]
set -euo pipefail
build=${1:?build dir}
units=${2:-20}
cli=$build/cli/kestrel-cli
baud=9600
turnaround=5
# shellcheck source=bench/paced-module.sh
source "$(dirname "$0")/paced-module.sh"
start_module "$baud" 1 module

{
  echo 'name = "ten"'
  for reg in volume mode eq volume mode; do
    printf '[[step]]\nkind = "write"\nregister = "%s"\nvalue = 1\n' "$reg"
  done
  for reg in volume mode eq status volume; do
    printf '[[step]]\nkind = "read"\nregister = "%s"\n' "$reg"
  done
} >"$dir/ten.toml"

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
seq -f 'SN-%g' "$units" | "$cli" run "$dir/ten.toml" -p "$line" -b "$baud" --report "$dir" >"$dir/run.out"
unit_ms=$(tail -n +2 "$dir"/ten-*.csv | cut -d, -f7 | awk '{print $1 * 1000}' | median)
passed=$(tail -n +2 "$dir"/ten-*.csv | grep -c ',PASS,' || true)
# A write: 8 characters out, its 8-character echo back; a read of one
# register: 8 out, 7 back; 11 bits a character.
wire=$(awk -v b="$baud" 'BEGIN {printf "%.1f", (5 * 16 + 5 * 15) * 11 * 1000 / b}')
rs485=$(awk -v w="$wire" -v t="$turnaround" 'BEGIN {printf "%.1f", w + 10 * t}')
printf '%-44s %8s ms\n' "time per unit, median of $units ($passed passed)" "$unit_ms"
printf '%-44s %8s ms  unit / wire   %.2f\n' "wire: requests + replies" "$wire" "$(awk -v u="$unit_ms" -v w="$wire" 'BEGIN {print u / w}')"
printf '%-44s %8s ms  unit / line   %.2f\n' "RS-485 line: + 10 turnarounds of ${turnaround} ms" "$rs485" "$(awk -v u="$unit_ms" -v w="$rs485" 'BEGIN {print u / w}')"
"$build/bench/kestrel-bench-reports" "$build" 200
