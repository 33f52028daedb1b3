#!/usr/bin/env bash
# Reads the output of one CTest run over a build tree and prints the tree's
# summary line on stdout:
#   <tree>: P passed, F failed, S skipped (U unexpected)
# Before it, on stderr, every unexpected skip by name and the expected ones
# counted by reason. A skip is expected when a line of
# tools/allowed_skips.txt matches the test's name (see that file); any other
# skip is unexpected.
#
# Exit status 1 when the log holds no CTest result line, when an entry of the
# allowed list gives no reason, or, in strict mode (ZORV_STRICT=1), when a
# skip is unexpected; else 0. tools/test.sh calls it for every tree.
# ZORV_ALLOWED_SKIPS may name another allowed list.
#
# Usage: ctest_summary.sh <tree> <ctest log>
set -uo pipefail
tree=$1
log=$2
root=$(cd "$(dirname "$0")/.." && pwd)
allowed=${ZORV_ALLOWED_SKIPS:-$root/tools/allowed_skips.txt}
strict=${ZORV_STRICT:-0}
status=0

# The allowed list: "<extended regular expression> <reason>" per line,
# comments (#) and empty lines aside.
patterns=()
reasons=()
if [ -f "$allowed" ]; then
  n=0
  while IFS= read -r line || [ -n "$line" ]; do
    n=$((n + 1))
    line=${line%%#*}
    read -r pattern reason <<<"$line"
    [ -n "${pattern:-}" ] || continue
    if [ -z "${reason:-}" ]; then
      echo "$tree: $allowed line $n allows a skip without a reason" >&2
      status=1
      continue
    fi
    patterns+=("$pattern")
    reasons+=("$reason")
  done <"$allowed"
fi

# "75% tests passed, 1 tests failed out of 4": skipped tests count as passed
# there; they are taken out of the passed count here.
result=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
if [ -z "$result" ]; then
  echo "$tree: no CTest result (did the run finish?)"
  exit 1
fi
failed=$(sed -E 's/.*, ([0-9]+) tests failed out of.*/\1/' <<<"$result")
total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$result")

# "The following tests did not run:" lists them as "<tab> 12 - name (Skipped)";
# GoogleTest's parameterised names carry a "  # GetParam() = ..." note, which
# is left out here.
skipped=0
unexpected=0
declare -A allowed_count=()
while IFS= read -r name; do
  name=${name%%  # *}
  [ -n "$name" ] || continue
  skipped=$((skipped + 1))
  reason=""
  for i in "${!patterns[@]}"; do
    if [[ $name =~ ^(${patterns[$i]})$ ]]; then
      reason=${reasons[$i]}
      break
    fi
  done
  if [ -n "$reason" ]; then
    allowed_count[$reason]=$((${allowed_count[$reason]:-0} + 1))
  else
    unexpected=$((unexpected + 1))
    echo "$tree: SKIPPED, not in the allowed list: $name" >&2
  fi
done < <(sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/p' "$log")
for reason in "${!allowed_count[@]}"; do
  echo "$tree: ${allowed_count[$reason]} skipped as allowed: $reason" >&2
done

passed=$((total - failed - skipped))
echo "$tree: $passed passed, $failed failed, $skipped skipped ($unexpected unexpected)"
if [ "$strict" = 1 ] && [ "$unexpected" -gt 0 ]; then
  echo "$tree: STRICT: $unexpected skipped test(s) not in $allowed" >&2
  status=1
fi
exit $status
