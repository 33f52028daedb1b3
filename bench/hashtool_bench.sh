#!/usr/bin/env bash
# Wall time of `linqetahash -H` next to `rhash --gost12-256` on the same data:
# one 1 GiB file, and a tree of 20,000 small files (200 directories of 100
# files of 2 KiB). The page cache is warm: every command runs once before it
# is timed. Prints each command's mean time and linqetahash's time as a
# multiple of rhash's.
#
#   bench/hashtool_bench.sh [path/to/linqetahash]
#
# Uses hyperfine when installed, else /usr/bin/time. The data lives in a
# directory under ${TMPDIR:-/tmp} and is removed at the end.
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

# mean_seconds <command...>: the mean wall time of `runs` runs after a warm-up.
mean_seconds() {
    if command -v hyperfine >/dev/null; then
        local csv="$data/result.csv"
        hyperfine --style none --warmup 1 --runs "$runs" -N --export-csv "$csv" "$*" >/dev/null ||
            return 1
        awk -F, 'NR == 2 { print $2 }' "$csv"
    else
        "$@" >/dev/null 2>&1 || return 1
        local total=0 t
        for _ in $(seq "$runs"); do
            /usr/bin/time -f %e -o "$data/time" "$@" >/dev/null 2>&1
            t=$(tail -n 1 "$data/time")
            total=$(awk -v a="$total" -v b="$t" 'BEGIN { print a + b }')
        done
        awk -v a="$total" -v n="$runs" 'BEGIN { print a / n }'
    fi
}

# compare <label> <linqetahash command> <rhash command>
compare() {
    local label=$1 ours=$2 theirs=$3 a b
    a=$(mean_seconds $ours)
    b=$(mean_seconds $theirs)
    printf '%s\n  %-60s %8.3f s\n  %-60s %8.3f s\n  ratio linqetahash / rhash: %.2f\n' \
        "$label" "$ours" "$a" "$theirs" "$b" "$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')"
}

cd "$data"
compare "1 GiB file" "$tool -H big.bin big.hsh -S" "rhash --gost12-256 big.bin"
compare "20,000 files in 200 directories" "$tool -H tree tree.hsh -S" \
    "rhash --gost12-256 -r tree"
