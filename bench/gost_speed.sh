#!/usr/bin/env bash
# Our GOST primitives against their peers, each ratio from one run: our
# benchmark and the peer's alternate over three rounds, and the median of each
# side is compared.
#   bench/gost_speed.sh [build dir, default build]
# CASES (an extended regular expression over the case names below, default
# all) picks the cases; ROUNDS (default 3) sets the rounds.
# Peers: the OpenSSL GOST provider's magma-ctr (openssl speed, 16 KiB blocks)
# and rhash's Streebog and GOST R 34.11-94 benchmarks (rhash -B). Figures in
# MB/s (10^6 bytes) of CPU time on both sides; cycles a byte from the core's
# clock as BM_CoreClock measures it (the median of its rounds), since the
# processor's counters are out of reach in many virtual machines.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
[[ $build == /* ]] || build="$root/$build"
bench="$build/bench/gost_bench"
[ -x "$bench" ] || { echo "gost_speed: $bench is missing; build the benchmarks first" >&2; exit 2; }

ours() {  # benchmark name -> MB/s
  "$bench" --benchmark_filter="^$1\$" --benchmark_min_time=1 --benchmark_format=csv 2>/dev/null |
    awk -F, -v name="\"$1\"" '$1 == name { printf "%.1f\n", $6 / 1e6 }'
}
openssl_ctr() {
  openssl speed -provider gostprov -provider default -bytes 16384 -seconds 2 -evp magma-ctr 2>/dev/null |
    awk '/^magma-ctr/ { sub(/k$/, "", $2); printf "%.1f\n", $2 / 1000 }'
}
rhash_gost() {  # gost12-256 | gost12-512 | gost94
  # rhash divides by wall time, which a loaded machine inflates; the
  # benchmarks and openssl speed count CPU time, so rhash's is taken too.
  local TIMEFORMAT='%3U %3S'
  { time rhash -B "--$1" 2>&1; } 2>&1 |
    awk '/total in/ { for (i = 2; i <= NF; i++) if ($i == "MiB") mib = $(i - 1) }
         /^[0-9.]+ [0-9.]+$/ { cpu = $1 + $2 }
         END { if (mib && cpu) printf "%.1f\n", mib * 1.048576 / cpu }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A mine peer
cases=("ctr:BM_MagmaCTR:openssl_ctr"
       "ctr_avx2:BM_MagmaCTR_Path/3:openssl_ctr"
       "ctr_ssse3:BM_MagmaCTR_Path/2:openssl_ctr"
       "mgm:BM_MagmaMGM_Fast/16384:openssl_ctr"
       "mgm_avx2:BM_MagmaMGM_FastPath/16384/3:openssl_ctr"
       "mgm_ssse3:BM_MagmaMGM_FastPath/16384/2:openssl_ctr"
       "streebog256:BM_Streebog256/1048576:rhash_gost gost12-256"
       "sb256_avx512:BM_Streebog256_Path/2:rhash_gost gost12-256"
       "sb256_table:BM_Streebog256_Path/1:rhash_gost gost12-256"
       "streebog512:BM_Streebog512/1048576:rhash_gost gost12-512"
       "sb512_avx512:BM_Streebog512_Path/2:rhash_gost gost12-512"
       "sb512_table:BM_Streebog512_Path/1:rhash_gost gost12-512"
       "gost94:BM_Gost94/1048576:rhash_gost gost94")
picked=()
for c in "${cases[@]}"; do
  [[ ${c%%:*} =~ ^(${CASES:-.*})$ ]] && picked+=("$c")
done
clock=""
for _ in $(seq "${ROUNDS:-3}"); do
  clock+="$(ours BM_CoreClock) "  # millions of additions a second: MHz
  for c in "${picked[@]}"; do
    IFS=: read -r key name peer_cmd <<<"$c"
    mine[$key]+="$(ours "$name") "
    peer[$key]+="$($peer_cmd) "
  done
done
mhz=$(tr ' ' '\n' <<<"$clock" | grep . | median)
cpb() { awk -v f="$mhz" -v r="$1" 'BEGIN { if (f > 0 && r > 0) printf "%.1f", f / r; else print "-" }'; }

printf '%-12s %-26s %10s %6s %10s %6s %7s\n' case ours "MB/s" "c/B" "peer MB/s" "c/B" ratio
for c in "${picked[@]}"; do
  IFS=: read -r key name peer_cmd <<<"$c"
  m=$(tr ' ' '\n' <<<"${mine[$key]}" | grep . | median)
  p=$(tr ' ' '\n' <<<"${peer[$key]}" | grep . | median)
  printf '%-12s %-26s %10s %6s %10s %6s %7.2f\n' "$key" "$name" "$m" "$(cpb "$m")" "$p" "$(cpb "$p")" \
    "$(awk -v a="$m" -v b="$p" 'BEGIN { print (b > 0) ? a / b : 0 }')"
done
echo "core clock: $mhz MHz (BM_CoreClock)"
echo "processor: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
