#!/usr/bin/env bash
# Runs every test of every tree that tools/bootstrap.sh built.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
status=0
summary=""
for dir in build build-asan build-aarch64; do
  if [ ! -f "$dir/CTestTestfile.cmake" ]; then
    echo "test: $dir is missing; run tools/bootstrap.sh first" >&2
    status=1
    continue
  fi
  echo "=== $dir"
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --no-tests=error) 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || status=1
  summary+="$dir: $(grep -E 'tests passed|tests failed' "$log" | tail -1)"$'\n'
  rm -f "$log"
done
echo
echo "=== summary"
printf '%s' "$summary"
exit $status
