#!/usr/bin/env bash
# TCP throughput through the tunnel next to the same harness relaying frames
# with the tunnel not connected: `iperf3 -c 192.168.77.1 -t SECONDS` from
# the client namespace, once through the tunnel (the kernel object protects
# every segment, the gateway simulator opens it onto its TUN device) and
# once in clear (the object filters, 192.168.77.0/24 routed via the gateway
# namespace), alternating over ROUNDS rounds in one run. Each round sets the
# namespaces up afresh with tests/e2e/tunnel/tunnel_e2e.sh --setup-only.
# Prints every figure, the medians in Mbit/s and tunnel / relay.
#
#   bench/tunnel_e2e_bench.sh [BUILD_DIR]     (as root; not part of tools/test.sh)
#
# ROUNDS (default 3) and SECONDS_PER_RUN (default 10) change the run.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${ROUNDS:-3}
seconds=${SECONDS_PER_RUN:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/tunnel-bench-XXXXXX")
setup_pid=""

finish() {
  exec 8>&- 2>/dev/null
  if [ -n "$setup_pid" ]; then
    wait "$setup_pid"
  fi
  rm -rf "$work"
}
trap finish EXIT

# One iperf3 run in MODE (tunnel or relay): its receiver's Mbit/s.
measure() {
  local mode=$1 log=$work/setup-$1.log
  rm -f "$work/hold"
  mkfifo "$work/hold"
  bash "$root/tests/e2e/tunnel/tunnel_e2e.sh" "$build" --setup-only "$mode" <"$work/hold" >"$log" 2>&1 &
  setup_pid=$!
  exec 8>"$work/hold"
  local end=$((SECONDS + 60))
  until grep -qE '^(ready|FAIL|SKIP)' "$log"; do
    if [ $SECONDS -gt $end ] || ! kill -0 "$setup_pid" 2>/dev/null; then
      break
    fi
    sleep 0.1
  done
  local figure=""
  if grep -q '^ready' "$log"; then
    figure=$(ip netns exec zc iperf3 -c 192.168.77.1 -t "$seconds" -J 2>/dev/null |
      /usr/bin/python3 -c 'import json,sys; print("%.1f" % (json.load(sys.stdin)["end"]["sum_received"]["bits_per_second"] / 1e6))' 2>/dev/null)
  fi
  exec 8>&-
  wait "$setup_pid"
  setup_pid=""
  if [ -z "$figure" ]; then
    echo "tunnel_e2e_bench: the $mode run failed:" >&2
    cat "$log" >&2
    exit 1
  fi
  echo "$figure"
}

median() {
  sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

tunnel=()
relay=()
for round in $(seq "$rounds"); do
  t=$(measure tunnel) || exit 1
  r=$(measure relay) || exit 1
  tunnel+=("$t")
  relay+=("$r")
  echo "round $round: tunnel $t Mbit/s, relay $r Mbit/s"
done
mt=$(printf '%s\n' "${tunnel[@]}" | median)
mr=$(printf '%s\n' "${relay[@]}" | median)
echo "median: tunnel $mt Mbit/s, relay $mr Mbit/s, tunnel/relay $(awk -v t="$mt" -v r="$mr" 'BEGIN {printf "%.2f", t / r}')"
