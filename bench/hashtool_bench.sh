#!/usr/bin/env bash
# Wall time of `linqetahash -H` next to `rhash --gost12-256` on the same data:
# one large file (BIG_MIB MiB, default 1024), and a tree of small files of
# 2 KiB (TREE_FILES, default 20,000, in directories of 100). The page cache is
# warm: every command runs once before it is timed, and the two tools
# alternate. Prints each command's median wall time and linqetahash's time as
# a multiple of rhash's.
#
#   bench/hashtool_bench.sh [path/to/linqetahash]
#
# RUNS (default 5) sets the rounds. LINQETAHASH_BENCH_PATH (1 table, 2
# AVX-512) times the tool on that Streebog path: the program is then the
# benchmark build of the tool, bench/linqetahash_path beside the given one's
# build tree. The data lives in a directory under ${TMPDIR:-/tmp} and is
# removed at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tool=${1:-$root/build/bin/linqetahash}
runs=${RUNS:-5}
big_mib=${BIG_MIB:-1024}
tree_files=${TREE_FILES:-20000}
if [ -n "${LINQETAHASH_BENCH_PATH:-}" ]; then
    tool=$(dirname "$tool")/../bench/linqetahash_path
    export LINQETAHASH_BENCH_PATH
fi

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
head -c "${big_mib}M" /dev/urandom >"$data/big.bin"
for ((d = 0; d * 100 < tree_files; d++)); do
    n=$((tree_files - d * 100 < 100 ? tree_files - d * 100 : 100))
    mkdir -p "$data/tree/d$(printf %03d "$d")"
    head -c $((n * 2048)) /dev/urandom | split -b 2048 -a 3 -d - "$data/tree/d$(printf %03d "$d")/f"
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
compare "$big_mib MiB file" "$tool -H big.bin big.hsh -S" "rhash --gost12-256 big.bin"
compare "$tree_files files of 2 KiB, 100 a directory" "$tool -H tree tree.hsh -S" \
    "rhash --gost12-256 -r tree"
