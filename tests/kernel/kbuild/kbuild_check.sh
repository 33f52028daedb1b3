#!/usr/bin/env bash
# Links the kernel core object into a module with kbuild, against the kernel
# headers that tools/bootstrap.sh installs (linux-headers-amd64: whatever
# version Debian serves, found here, never taken from the running kernel).
# Fails on any build or modpost error, undefined symbol, section mismatch or
# objtool warning. The module is never loaded.
# Usage: kbuild_check.sh <vpn-kernel-core.o> <folder of kern_glue.h> <work folder>
set -euo pipefail
obj=$(realpath "$1")
include=$(realpath "$2")
work=$3
here=$(cd "$(dirname "$0")" && pwd)

headers=$(ls -d /usr/src/linux-headers-*-amd64 2>/dev/null | sort -V | tail -1 || true)
if [ -z "$headers" ] || [ ! -f "$headers/Makefile" ]; then
  echo "FAIL: no kernel headers in /usr/src/linux-headers-*-amd64 (package linux-headers-amd64)"
  exit 1
fi
[ -f "$obj" ] || { echo "FAIL: $obj does not exist"; exit 1; }

rm -rf "$work"
mkdir -p "$work"
cp -r "$here/Kbuild" "$here/core_object.mk" "$here/link_check.c" "$here/glue_common.c" "$here/include" "$work/"
work=$(realpath "$work")

echo "kernel headers: $headers"
log=$work/build.log
status=0
make -C "$headers" M="$work" ZORV_CORE_OBJECT="$obj" ZORV_CORE_INCLUDE="$include" \
     modules >"$log" 2>&1 || status=$?
cat "$log"

fail=0
if [ "$status" -ne 0 ]; then
  echo "FAIL: make ended with $status"
  fail=1
fi
# Warnings of the compiler, modpost (undefined symbols, section mismatches)
# and objtool; kbuild's notice about the BTF data of a headers-only tree is
# not one.
if grep -E -i 'warning|error|undefined|mismatch' "$log" | grep -v 'Skipping BTF generation'; then
  echo "FAIL: the build reported the lines above"
  fail=1
fi
for f in zorv_link_check.ko .vpn-kernel-core.o.cmd; do
  [ -f "$work/$f" ] || { echo "FAIL: $f was not made"; fail=1; }
done
# objtool ran on the core: its ORC unwind data and return sites are there.
if [ -f "$work/vpn-kernel-core.o" ]; then
  for s in .orc_unwind .orc_unwind_ip .return_sites; do
    readelf -SW "$work/vpn-kernel-core.o" | grep -q " $s " ||
      { echo "FAIL: vpn-kernel-core.o has no $s section"; fail=1; }
  done
fi
exit $fail
