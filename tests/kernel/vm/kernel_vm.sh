#!/usr/bin/env bash
# The kernel-vm stage: the kernel core in Debian's own kernel under qemu.
#
# The kernel image is the linux-image package that matches the installed
# linux-headers-*-amd64 exactly, fetched as a package file and unpacked into
# BUILD_DIR/kernel-vm/image/ (kept for the next run; nothing goes to /boot).
# The glue module (tests/kernel/vm/glue.c with vpn-kernel-core.o) is built
# against those headers; a busybox initramfs runs guest_init.sh, which loads
# and unloads the module and prints a PASS or FAIL line per check. The guest
# has no network device.
#
# The run fails on a FAIL line from the guest, and on any kernel log line
# with an oops, BUG, WARNING, an atomic-context or sleep report, a slab or
# poison report, a soft lockup, a failed glue check or a leak at unload.
#
#   kernel_vm.sh BUILD_DIR [--cpu MODEL] [--selftest] [--tunnel]
#     --selftest  the glue breaks each of its rules once: the run passes only
#                 when every check reported it.
#     --tunnel    also the tunnel: the gateway simulator and the service's
#                 side (BUILD_DIR/bin/zorv_guest_gateway, zorv_guest_service)
#                 in the guest's namespaces, the handshake, ping and TCP
#                 through the core, its event signal, statistics, firewall
#                 counters and SIMD sections.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?usage: kernel_vm.sh BUILD_DIR [--cpu MODEL] [--selftest] [--tunnel]}" && pwd)
shift
cpu=max
selftest=0
tunnel=0
while [ $# -gt 0 ]; do
  case $1 in
    --cpu) cpu=$2; shift 2 ;;
    --selftest) selftest=1; shift ;;
    --tunnel) tunnel=1; shift ;;
    *) echo "FAIL: unknown argument $1"; exit 1 ;;
  esac
done

vm=$build/kernel-vm
label="kernel-vm (cpu $cpu)"
[ "$selftest" = 1 ] && label="kernel-vm (cpu $cpu, selftest)"
[ "$tunnel" = 1 ] && label="kernel-vm (cpu $cpu, tunnel)"
# The module, the guest's files and the console log of this run, apart from
# those of the other runs, which may boot at the same time.
name=$cpu$([ $selftest = 1 ] && echo -selftest)$([ $tunnel = 1 ] && echo -tunnel)
run=$vm/run-$name
mkdir -p "$run"
die() { echo "FAIL: $1"; echo "$label: FAILED"; exit 1; }

# ---------------------------------------------------- headers and image
headers=$(ls -d /usr/src/linux-headers-*-amd64 2>/dev/null | sort -V | tail -1 || true)
[ -n "$headers" ] && [ -f "$headers/Makefile" ] || die "no kernel headers (linux-headers-amd64)"
kver=${headers#/usr/src/linux-headers-}
pkgver=$(dpkg-query -W -f='${Version}' "linux-headers-$kver" 2>/dev/null) ||
  die "linux-headers-$kver is not installed"
image=$vm/image/$kver-$pkgver
# Runs beside each other share the image: the first fetches it, the others
# wait on the lock.
mkdir -p "$vm/image"
exec {image_lock}>"$vm/image/lock"
flock "$image_lock"
if [ ! -f "$image/vmlinuz" ]; then
  rm -rf "$image" && mkdir -p "$image/pkg"
  (cd "$image/pkg" && apt-get download -q "linux-image-$kver=$pkgver" </dev/null >/dev/null 2>&1) ||
    die "cannot fetch linux-image-$kver=$pkgver"
  deb=$(ls "$image"/pkg/*.deb)
  moddir=./lib/modules/$kver/kernel/drivers/net
  dpkg-deb --fsys-tarfile "$deb" |
    tar -x -C "$image" "./boot/vmlinuz-$kver" "$moddir/veth.ko" "$moddir/tun.ko" ||
    die "cannot unpack $deb"
  mv "$image/boot/vmlinuz-$kver" "$image/vmlinuz"
  mv "$image/$moddir/veth.ko" "$image/$moddir/tun.ko" "$image/"
  rm -rf "$image/pkg" "$image/boot" "$image/lib"
fi
exec {image_lock}>&-
echo "kernel: $kver ($pkgver), cpu $cpu"

# ---------------------------------------------------------------- module
core=$build/kernel/vpn-kernel-core.o
[ -f "$core" ] || die "$core is not built"
bash "$here/build_module.sh" "$core" "$root/kernel" "$headers" "$run/module" || die "glue module build"
echo "PASS: glue module built against $headers"

# ------------------------------------------------------------- initramfs
rootfs=$run/rootfs
rm -rf "$rootfs"
mkdir -p "$rootfs"/{bin,lib,proc,sys,dev,tmp}
cp /bin/busybox "$rootfs/bin/busybox"
cp "$here/guest_init.sh" "$rootfs/init"
chmod +x "$rootfs/init"
cp "$run/module/zorv_glue.ko" "$image/veth.ko" "$image/tun.ko" "$rootfs/lib/"
gcc -static -O2 -Wall -Wextra -Werror -I"$here" -o "$rootfs/bin/zorv_ctl" "$here/zorv_ctl.c" ||
  die "guest tool zorv_ctl"
if [ "$tunnel" = 1 ]; then
  for prog in zorv_guest_gateway zorv_guest_service; do
    [ -x "$build/bin/$prog" ] || die "$build/bin/$prog is not built"
    cp "$build/bin/$prog" "$rootfs/bin/"
  done
fi
# iproute2's ip (veth pairs and namespaces) with the libraries it links.
for prog in /usr/sbin/ip /usr/bin/ip; do [ -x "$prog" ] && break; done
mkdir -p "$rootfs/usr/local/bin"
cp "$prog" "$rootfs/usr/local/bin/ip"
for lib in $(ldd "$prog" | grep -o '/[^ ]*'); do
  mkdir -p "$rootfs$(dirname "$lib")"
  cp -L "$lib" "$rootfs$lib"
done
(cd "$rootfs" && find . | cpio -o -H newc --quiet | gzip -1) >"$run/initramfs.gz" ||
  die "initramfs"

# ------------------------------------------------------------------ boot
log=$vm/console-$name.log
# The suspend test spins 5 s with interrupts on (the kernel's own pm_test
# delay); under emulation on a busy host the lockup watchdog has seen that as
# 26 s, past its default 20. A real lockup still panics, after 120 s.
cmdline="console=ttyS0 quiet loglevel=4 oops=panic panic=-1 softlockup_panic=1 watchdog_thresh=60"
cmdline+=" slub_debug=FZPU page_poison=1 init_on_free=1 zorv_selftest=$selftest zorv_tunnel=$tunnel"
timeout 600 qemu-system-x86_64 -machine accel=tcg -cpu "$cpu" -smp 2 -m 1024 -nic none \
  -no-reboot -nographic -monitor none -serial stdio \
  -kernel "$image/vmlinuz" -initrd "$run/initramfs.gz" -append "$cmdline" \
  </dev/null >"$log" 2>&1
rc=$?
[ "$rc" -eq 0 ] || echo "FAIL: qemu ended with $rc (console in $log)"

# ---------------------------------------------------------------- verdict
fail=0
[ "$rc" -eq 0 ] || fail=1
tr -d '\r' <"$log" | grep -o -E 'GUEST (PASS|FAIL|KNOWN-FAIL|INFO): .*' |
  sed 's/^GUEST //; s/^INFO: /  /'
grep -q 'GUEST FAIL: ' "$log" && fail=1
grep -q '^=== end' "$log" || { echo "FAIL: the guest did not finish (console in $log)"; fail=1; }
kernel_bad='Oops|BUG[: ]|WARNING:|scheduling while atomic|sleeping function called|Poison overwritten|Redzone|Object padding|slab.*corrupt|INFO: .*(freed|slab)|soft lockup|hung task|Kernel panic|general protection|zorv_glue: (CHECK FAILED|LEAK)'
bad=$(tr -d '\r' <"$log" | grep -E "$kernel_bad" || true)
grep -E 'zorv_glue: counters|ZORVNFFLT|zorv_glue: at unload' "$log" | tr -d '\r' | sed 's/^/  /' | sort -u
if [ "$selftest" = 1 ]; then
  # Every rule broken once must have been reported.
  for what in 'lock left held' 'may sleep' 'handed over with' 'SIMD section left open' \
              'hooked frame is the kernel' 'LEAK: 1 allocations'; do
    if grep -q "$what" <<<"$bad"; then
      echo "PASS: selftest: the glue reported '$what'"
    else
      echo "FAIL: selftest: the glue did not report '$what'"
      fail=1
    fi
  done
  other=$(grep -v -E 'zorv_glue: (CHECK FAILED|LEAK)' <<<"$bad" || true)
  [ -z "$other" ] || { echo "$other"; echo "FAIL: kernel reports besides the selftest's"; fail=1; }
elif [ -n "$bad" ]; then
  echo "$bad"
  echo "FAIL: the kernel log has the reports above (console in $log)"
  fail=1
else
  echo "PASS: no oops, BUG, WARNING, atomic-sleep, slab or poison report, glue check or leak"
fi
[ "$fail" = 0 ] && echo "$label: passed" || echo "$label: FAILED"
exit $fail
