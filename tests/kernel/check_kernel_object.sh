#!/usr/bin/env bash
# Checks the relocatable kernel object before any glue layer links it:
#   - it needs nothing from outside but the glue's KERN_ functions and
#     memset, memcpy, memmove and strlen;
#   - it has no static constructors or destructors and no thread-local data;
#   - every relocation is one the kernel's module loader applies;
#   - exactly the names of the export list are global.
# Usage: check_kernel_object.sh <object> <export list> [nm] [readelf]
set -euo pipefail
obj=$1
exports=$2
nm=${3:-nm}
readelf=${4:-readelf}

status=0
fail() {
  echo "FAIL: $*"
  status=1
}

[ -f "$obj" ] || { echo "FAIL: $obj does not exist"; exit 1; }

undefined=$("$nm" -u "$obj" | awk '{print $NF}')
for sym in $undefined; do
  case $sym in
    KERN_* | memset | memcpy | memmove | strlen) ;;
    *) fail "undefined symbol $sym" ;;
  esac
done

sections=$("$readelf" -SW "$obj" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p')
for s in $(grep -E '^(\.rela)?\.(init_array|fini_array|preinit_array|ctors|dtors|tbss|tdata)(\.|$)' \
             <<<"$sections" || true); do
  fail "section $s"
done

relocs=$("$readelf" -rW "$obj" | awk '$3 ~ /^R_X86_64_/ {print $3}' | sort -u)
for r in $relocs; do
  case $r in
    R_X86_64_NONE | R_X86_64_64 | R_X86_64_32 | R_X86_64_32S | R_X86_64_PC32 | \
      R_X86_64_PLT32 | R_X86_64_PC64) ;;
    *) fail "relocation type $r" ;;
  esac
done

listed=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$exports" | grep -v '^$' | sort -u)
global=$("$nm" -g --defined-only "$obj" | awk '{print $NF}' | sort -u)
for sym in $(comm -13 <(echo "$listed") <(echo "$global")); do
  fail "global symbol $sym is not in the export list"
done
for sym in $(comm -23 <(echo "$listed") <(echo "$global")); do
  fail "exported $sym is not defined"
done

echo "undefined: $(echo $undefined | wc -w) symbols, exported: $(echo $global | wc -w)," \
     "relocation types: $(echo $relocs)"
exit $status
