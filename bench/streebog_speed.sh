#!/usr/bin/env bash
# Streebog-256 and GOST R 34.11-94 against `rhash -B`, then the hash tool
# against rhash on a 512 MiB file and a tree of 5,000 small files, each side
# of every ratio measured in the same run (gost_speed.sh, hashtool_bench.sh).
# The tool is timed on the path the processor picks and, forced, on the table
# path, so that an AVX-512 machine measures what other machines run.
#
#   bench/streebog_speed.sh [build dir, default build]
#
# BUSY=n runs n busy loops beside the measurements, to see the ratios on a
# loaded machine; they end with the script. ROUNDS and RUNS are passed on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build == /* ]] || build="$root/$build"

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap stop_busy EXIT
for _ in $(seq "${BUSY:-0}"); do
  # Bounded, should the script itself be killed.
  timeout 3600 sh -c 'while :; do :; done' &
  busy+=($!)
done
[ "${BUSY:-0}" -gt 0 ] && echo "busy loops beside the run: ${BUSY}"

CASES='streebog256|sb256_(avx512|table)|gost94' "$root/bench/gost_speed.sh" "$build"
echo
for path in "" 1; do
  if [ -n "$path" ]; then
    echo "hash tool, Streebog path: table (forced)"
  else
    echo "hash tool, Streebog path: as the processor picks"
  fi
  LINQETAHASH_BENCH_PATH=$path BIG_MIB=512 TREE_FILES=5000 \
    "$root/bench/hashtool_bench.sh" "$build/bin/linqetahash" | grep -v '^Preparing'
done
