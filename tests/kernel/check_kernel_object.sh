#!/usr/bin/env bash
# Checks the relocatable kernel object before any glue layer links it:
#   - it needs nothing from outside but the glue's KERN_ functions,
#     memset, memcpy, memmove and strlen, and the kernel's return and
#     indirect-branch thunks;
#   - it has no static constructors or destructors, no thread-local data and
#     no writable data that needs relocating (.data.rel.ro, .data.rel.local:
#     position-independent code generation, not the kernel's);
#   - vector registers appear only in the MGM fast path's .text.zorv_simd;
#   - every relocation is one the kernel's module loader applies;
#   - exactly the names of the export list are global, each listed once.
# Usage: check_kernel_object.sh <object> <export list> [nm] [readelf] [objdump]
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
    __x86_return_thunk) ;;
    __x86_indirect_thunk_r[abcd]x | __x86_indirect_thunk_r[sd]i | __x86_indirect_thunk_rbp) ;;
    __x86_indirect_thunk_r8 | __x86_indirect_thunk_r9 | __x86_indirect_thunk_r1[0-5]) ;;
    *) fail "undefined symbol $sym" ;;
  esac
done

sections=$("$readelf" -SW "$obj" | sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p')
for s in $(grep -E '^(\.rela)?\.(init_array|fini_array|preinit_array|ctors|dtors|tbss|tdata|data\.rel)(\.|$)' \
             <<<"$sections" || true); do
  fail "section $s"
done

# Vector registers (MMX, SSE, AVX, mask registers) outside the fast path.
objdump=${5:-objdump}
code=$("$readelf" -SW "$obj" |
         sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\) *PROGBITS .* \([A-Z]*X[A-Z]*\) .*/\1/p')
for s in $code; do
  case $s in .text.zorv_simd | .text.zorv_simd.*) continue ;; esac
  hits=$("$objdump" -d --no-show-raw-insn -j "$s" "$obj" |
           grep -E '%([xyz]mm[0-9]+|mm[0-7]|k[0-7])\b' || true)
  if [ -n "$hits" ]; then
    fail "vector instructions in $s: $(head -3 <<<"$hits" | tr -s ' \t' ' ')"
  fi
done

relocs=$("$readelf" -rW "$obj" | awk '$3 ~ /^R_X86_64_/ {print $3}' | sort -u)
for r in $relocs; do
  case $r in
    R_X86_64_NONE | R_X86_64_64 | R_X86_64_32 | R_X86_64_32S | R_X86_64_PC32 | \
      R_X86_64_PLT32 | R_X86_64_PC64) ;;
    *) fail "relocation type $r" ;;
  esac
done

names=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$exports" | grep -v '^$' | sort)
for sym in $(uniq -d <<<"$names"); do
  fail "$sym is listed more than once in the export list"
done
listed=$(uniq <<<"$names")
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
