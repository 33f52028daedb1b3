#!/usr/bin/env bash
# Runs one libFuzzer target of build-fuzz/: first every input of its seed
# corpus once, then SECONDS (default: $FUZZ_SECONDS, else 10) of new inputs.
#   tools/fuzz.sh NAME [SECONDS]     e.g. tools/fuzz.sh registry 600
# New inputs that grow coverage collect in build-fuzz/fuzz-corpus/NAME/ (the
# committed seeds in tests/fuzz/corpus/NAME/ are never written). A crash,
# leak, timeout or sanitizer report stops the run with status 1 and leaves
# the input in build-fuzz/crashes/. The last line is a summary:
#   fuzz: NAME ok|FAILED cov=<edges> ft=<features> exec/s=<rate> runs=<inputs>
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?usage: tools/fuzz.sh NAME [SECONDS]}
seconds=${2:-${FUZZ_SECONDS:-10}}

target="$root/build-fuzz/fuzz/${name}_fuzz"
seeds="$root/tests/fuzz/corpus/$name"
corpus="$root/build-fuzz/fuzz-corpus/$name"
crashes="$root/build-fuzz/crashes"
log="$root/build-fuzz/fuzz-logs/$name.log"
if [ ! -x "$target" ]; then
  echo "fuzz: $target is missing; run tools/bootstrap.sh first" >&2
  exit 2
fi
mkdir -p "$corpus" "$crashes" "$(dirname "$log")"

options=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1
         "-artifact_prefix=$crashes/$name-")
[ -f "$root/tests/fuzz/$name.dict" ] && options+=("-dict=$root/tests/fuzz/$name.dict")
# Targets that read files write them to a scratch folder: memory is much
# faster than the disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
{
  # Replay: each seed once, on its own.
  "$target" "${options[@]}" "$seeds"/* || status=1
  if [ $status -eq 0 ]; then
    "$target" "${options[@]}" -max_total_time="$seconds" "$corpus" "$seeds" || status=1
  fi
} >"$log" 2>&1

stats=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -1)
cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$stats")
ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$stats")
rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
if [ $status -ne 0 ]; then
  echo "fuzz: $name: see $log" >&2
  grep -E 'ERROR|SUMMARY|check failed|runtime error|Test unit written' "$log" | head -8 >&2
fi
echo "fuzz: $name $([ $status -eq 0 ] && echo ok || echo FAILED) cov=${cov:-?} ft=${ft:-?} exec/s=${rate:-?} runs=${runs:-?}"
exit $status
