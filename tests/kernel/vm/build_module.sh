#!/usr/bin/env bash
# Builds the test glue module (glue.c with vpn-kernel-core.o) with kbuild
# against the installed kernel headers, with the same rules as the link
# check (../kbuild). Fails on any build, modpost or objtool warning.
# Usage: build_module.sh <vpn-kernel-core.o> <folder of kern_glue.h> <headers> <work folder>
set -euo pipefail
obj=$(realpath "$1")
include=$(realpath "$2")
headers=$3
work=$4
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work"
cp -r "$here/Kbuild" "$here/glue.c" "$here/glue_ioctl.h" \
      "$here/../kbuild/core_object.mk" "$here/../kbuild/glue_common.c" "$here/../kbuild/include" "$work/"
work=$(realpath "$work")
log=$work/build.log
status=0
make -C "$headers" M="$work" ZORV_CORE_OBJECT="$obj" ZORV_CORE_INCLUDE="$include" \
     modules >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  cat "$log"
  echo "FAIL: the glue module did not build (make ended with $status)"
  exit 1
fi
if grep -E -i 'warning|error|undefined|mismatch' "$log" | grep -v 'Skipping BTF generation'; then
  echo "FAIL: the glue module's build reported the lines above"
  exit 1
fi
[ -f "$work/zorv_glue.ko" ] || { echo "FAIL: zorv_glue.ko was not made"; exit 1; }
