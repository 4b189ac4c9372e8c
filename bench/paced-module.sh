# Sourced by the benchmarks that run kestrel-cli against the simulated module,
# once `build` and `turnaround` are set. Gives a temporary folder ($dir),
# removed at exit with every process started here; median (of numbers on
# standard input); and start_module BAUD SLAVE TAG: a socat pair with the
# simulator on one end, pacing its replies a character at a time at BAUD
# after `turnaround` ms, which sets $line to the other end.
sim=$build/sim/kestrel-sim
dir=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

start_module() {
  local baud=$1 slave=$2 tag=$3
  socat "pty,raw,echo=0,link=$dir/$tag-a" "pty,raw,echo=0,link=$dir/$tag-b" &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$dir/$tag-b" ] && break; sleep 0.1; done
  "$sim" --device "$dir/$tag-b" --baud "$baud" --slave "$slave" --pace --turnaround "$turnaround" >"$dir/$tag.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do grep -qs " on " "$dir/$tag.log" && break; sleep 0.1; done
  line=$dir/$tag-a
}
