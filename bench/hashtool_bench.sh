#!/usr/bin/env bash
# Wall time of `linqetahash -H` next to `rhash --gost12-256` on the same data:
# one 1 GiB file, and a tree of 20,000 small files (200 directories of 100
# files of 2 KiB). The page cache is warm: every command runs once before it
# is timed, and the two tools alternate. Prints each command's median wall
# time and linqetahash's time as a multiple of rhash's.
#
#   bench/hashtool_bench.sh [path/to/linqetahash]
#
# RUNS (default 5) sets the rounds. The data lives in a directory under
# ${TMPDIR:-/tmp} and is removed at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/bin/linqetahash}
runs=${RUNS:-5}

if [ ! -x "$tool" ]; then
    echo "hashtool_bench: $tool is missing; build the linqetahash target first" >&2
    exit 1
fi
tool=$(realpath "$tool")  # the commands run inside the data directory
if ! command -v rhash >/dev/null; then
    echo "hashtool_bench: rhash is not installed" >&2
    exit 1
fi

data=$(mktemp -d "${TMPDIR:-/tmp}/hashtool-bench-XXXXXX")
trap 'rm -rf "$data"' EXIT

echo "Preparing data in $data ..."
head -c 1G /dev/urandom >"$data/big.bin"
for d in $(seq -w 0 199); do
    mkdir -p "$data/tree/d$d"
    head -c 204800 /dev/urandom | split -b 2048 -a 3 -d - "$data/tree/d$d/f"
done

# seconds <command...>: the wall time of one run.
seconds() {
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || return 1
    t1=$(date +%s.%N)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# compare <label> <linqetahash command> <rhash command>: after a warm-up of
# each, the two commands alternate `runs` times; the medians are compared, so
# that both sides see the same load.
compare() {
    local label=$1 ours=$2 theirs=$3 a="" b="" ma mb
    seconds $ours >/dev/null
    seconds $theirs >/dev/null
    for _ in $(seq "$runs"); do
        a+="$(seconds $ours) "
        b+="$(seconds $theirs) "
    done
    ma=$(tr ' ' '\n' <<<"$a" | grep . | median)
    mb=$(tr ' ' '\n' <<<"$b" | grep . | median)
    printf '%s\n  %-60s %8.3f s\n  %-60s %8.3f s\n  ratio linqetahash / rhash: %.2f\n' \
        "$label" "$ours" "$ma" "$theirs" "$mb" "$(awk -v a="$ma" -v b="$mb" 'BEGIN { print a / b }')"
}

cd "$data"
compare "1 GiB file" "$tool -H big.bin big.hsh -S" "rhash --gost12-256 big.bin"
compare "20,000 files in 200 directories" "$tool -H tree tree.hsh -S" \
    "rhash --gost12-256 -r tree"
