#!/usr/bin/env bash
# The compression modules keep no writable static data: no section of their
# objects that is both allocated and writable holds a byte, and none carries
# relocated constants (.data.rel.*).
# Usage: check_sections.sh <readelf> <object>... (an argument may also be a
# ;-separated list of objects, as CMake passes them)
set -euo pipefail
readelf=$1
shift
status=0
checked=0
objects=()
for arg in "$@"; do
  IFS=';' read -r -a listed <<<"$arg"
  objects+=("${listed[@]}")
done
for obj in "${objects[@]}"; do
  case $(basename "$obj") in
    comp*.o) ;;
    *) continue ;;
  esac
  checked=$((checked + 1))
  # [Nr] Name Type Address Off Size ES Flg ...
  while read -r name size flags; do
    if [[ $flags == *W* && $flags == *A* && $((16#$size)) -gt 0 ]] || [[ $name == .data.rel* ]]; then
      echo "FAIL: $(basename "$obj"): section $name ($((16#$size)) bytes, flags $flags)"
      status=1
    fi
  done < <("$readelf" -SW "$obj" | sed -n 's/^ *\[ *[0-9]*\] //p' |
           awk '$1 != "NULL" && NF >= 7 {print $1, $5, $7}')
done
[ "$checked" -eq 3 ] || { echo "FAIL: expected 3 module objects, got $checked"; exit 1; }
[ $status -ne 0 ] || echo "module objects: $checked, writable data: none"
exit $status
