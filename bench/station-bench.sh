#!/usr/bin/env bash
# The line station's time per unit: a plan of ten register steps (five
# writes, five reads) run for UNITS units against the simulator at 9600 on a
# socat pair, the simulator pacing its replies a character at a time, beside
# the wire's own time of the same requests and replies; then the time to
# write the three reports per unit. Prints figures, fails nothing.
# Usage: bench/station-bench.sh BUILD_DIR [UNITS]
set -euo pipefail
build=${1:?build dir}
units=${2:-20}
cli=$build/cli/kestrel-cli
sim=$build/sim/kestrel-sim
baud=9600
turnaround=5
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

socat "pty,raw,echo=0,link=$dir/a" "pty,raw,echo=0,link=$dir/b" &
pids+=($!)
for _ in $(seq 50); do [ -e "$dir/b" ] && break; sleep 0.1; done
"$sim" --device "$dir/b" --baud "$baud" --pace --turnaround "$turnaround" >"$dir/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -qs " on " "$dir/sim.log" && break; sleep 0.1; done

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
seq -f 'SN-%g' "$units" | "$cli" run "$dir/ten.toml" -p "$dir/a" -b "$baud" --report "$dir" >"$dir/run.out"
unit_ms=$(tail -n +2 "$dir"/ten-*.csv | cut -d, -f7 | awk '{print $1 * 1000}' | median)
passed=$(tail -n +2 "$dir"/ten-*.csv | grep -c ',PASS,' || true)
# A write: 8 characters out, its 8-character echo back; a read of one
# register: 8 out, 7 back; 11 bits a character.
wire=$(awk -v b="$baud" 'BEGIN {printf "%.1f", (5 * 16 + 5 * 15) * 11 * 1000 / b}')
line=$(awk -v w="$wire" -v t="$turnaround" 'BEGIN {printf "%.1f", w + 10 * t}')
# A pseudo-terminal hands the request over at once: the pair shows the replies' time and the turnarounds.
paced=$(awk -v b="$baud" -v t="$turnaround" 'BEGIN {printf "%.1f", (5 * 8 + 5 * 7) * 11 * 1000 / b + 10 * t}')
printf '%-44s %8s ms\n' "time per unit, median of $units ($passed passed)" "$unit_ms"
printf '%-44s %8s ms  unit / wire   %.2f\n' "wire: requests + replies" "$wire" "$(awk -v u="$unit_ms" -v w="$wire" 'BEGIN {print u / w}')"
printf '%-44s %8s ms  unit / line   %.2f\n' "RS-485 line: + 10 turnarounds of ${turnaround} ms" "$line" "$(awk -v u="$unit_ms" -v w="$line" 'BEGIN {print u / w}')"
printf '%-44s %8s ms  unit / paced  %.2f\n' "on the pair: replies + turnarounds" "$paced" "$(awk -v u="$unit_ms" -v w="$paced" 'BEGIN {print u / w}')"
"$build/bench/kestrel-bench-reports" "$build" 200
