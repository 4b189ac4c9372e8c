#!/usr/bin/env bash
# kestrel-cli against the simulator on a socat pair, the simulator pacing its
# replies a character at a time at the line's rate (a pseudo-terminal then
# behaves like a wire in time). Prints figures, fails nothing:
#  - median time per transaction of `read volume --count N` at 9600 and
#    115200, beside the wire's own time (request + reply + turnaround);
#  - N reads in one kestrel-cli process against N mbpoll runs, one process a
#    request as scripts run it, with mbpoll's time-out set to kestrel-cli's;
#  - a scan of addresses 1-247 at 9600 with the module at 247, beside an
#    mbpoll loop over the same addresses at the same per-probe time-out.
# Usage: bench/cli-bench.sh BUILD_DIR [N]
set -euo pipefail
build=${1:?build dir}
n=${2:-200}
cli=$build/cli/kestrel-cli
turnaround=5
# shellcheck source=bench/paced-module.sh
source "$(dirname "$0")/paced-module.sh"

now_ms() { date +%s%3N; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
# wire_ms: request + reply characters + turnaround, as on an RS-485 line (the
# paced simulator takes a request to end when its last character would have).
printf '%-8s %9s %11s %9s %12s %15s %7s\n' rate wire_ms cli_median -wire cli_total_s mbpoll_total_s ratio
for baud in 9600 115200; do
  start_module "$baud" 1 "r$baud"
  # 01 03 00 02 00 01 + CRC out (8 characters), 01 03 02 hi lo + CRC back (7), 11 bits each.
  wire=$(awk -v b="$baud" -v t="$turnaround" 'BEGIN {printf "%.2f", 15 * 11 * 1000 / b + t}')
  t0=$(now_ms)
  "$cli" -p "$line" -b "$baud" --json -n "$n" read volume >"$dir/cli.json"
  t1=$(now_ms)
  med=$(jq -r .ms "$dir/cli.json" | median)
  ok=$(jq -r .status "$dir/cli.json" | grep -c '^ok$' || true)
  # mbpoll's time-out: kestrel-cli's default at this rate (reply wire time + 100 ms).
  timeout_s=$(awk -v b="$baud" 'BEGIN {printf "%.2f", (7 * 11 * 1000 / b + 100) / 1000}')
  t2=$(now_ms)
  mbok=0
  for _ in $(seq "$n"); do
    mbpoll -m rtu -b "$baud" -P none -a 1 -0 -r 2 -c 1 -t 4 -1 -q -o "$timeout_s" "$line" >/dev/null 2>&1 && mbok=$((mbok + 1))
  done
  t3=$(now_ms)
  cli_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", (b - a) / 1000}')
  mb_s=$(awk -v a="$t2" -v b="$t3" 'BEGIN {printf "%.2f", (b - a) / 1000}')
  printf '%-8s %9s %11s %9s %12s %15s %6.1fx\n' "$baud" "$wire" "$med" \
    "$(awk -v m="$med" -v w="$wire" 'BEGIN {printf "%+.2f", m - w}')" "$cli_s" "$mb_s" \
    "$(awk -v c="$cli_s" -v m="$mb_s" 'BEGIN {print m / c}')"
  echo "         ($ok of $n kestrel-cli reads ok, $mbok of $n mbpoll runs ok; mbpoll -o $timeout_s)"
done

start_module 9600 247 scan
probe_ms=$(( $(awk 'BEGIN {printf "%d", 7 * 11 * 1000 / 9600}') + 20 ))
probe_s=$(awk -v p="$probe_ms" 'BEGIN {printf "%.2f", p / 1000}')
t0=$(now_ms)
"$cli" -p "$line" -q scan --addrs 1-247 >"$dir/scan.out" || true
t1=$(now_ms)
found=$(cat "$dir/scan.out")
t2=$(now_ms)
mbfound=""
for a in $(seq 247); do
  if mbpoll -m rtu -b 9600 -P none -a "$a" -0 -r 2 -c 1 -t 4 -1 -q -o "$probe_s" "$line" >/dev/null 2>&1; then
    mbfound="$mbfound $a"
  fi
done
t3=$(now_ms)
echo
echo "scan 1-247 at 9600, module at 247, per-probe time-out $probe_ms ms:"
echo "  kestrel-cli scan: $(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.2f", (b - a) / 1000}') s, found: ${found:-nothing}"
echo "  mbpoll loop:      $(awk -v a="$t2" -v b="$t3" 'BEGIN {printf "%.2f", (b - a) / 1000}') s, found:${mbfound:- nothing} (-o $probe_s s)"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
