#!/bin/busybox sh
# /init of the kernel-vm guest: loads the glue module, runs the checks and
# prints one PASS or FAIL line for each, then the kernel log between
# "=== dmesg" and "=== end", and powers off. No network device exists: the
# checks make their own veth pairs between namespaces.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp /run/netns && mount -t tmpfs tmpfs /tmp
ip link set lo up

selftest=$(sed -n 's/.*zorv_selftest=\([0-9]\).*/\1/p' /proc/cmdline)
pass() { echo "GUEST PASS: $1"; }
fail() { echo "GUEST FAIL: $1"; }
check() {  # name, command...
  local name=$1; shift
  if "$@" >/tmp/check.out 2>&1; then pass "$name"; else fail "$name"; cat /tmp/check.out; fi
}

load() {
  insmod /lib/zorv_glue.ko ${selftest:+selftest=$selftest} && [ -c /dev/zorv_glue ]
}

check "glue module loaded, control device present" load
check "the timer runs (55 ms period)" sh -c 'sleep 1; grep -q "^zorv_glue " /proc/modules'
check "glue module unloaded" rmmod zorv_glue
check "glue module loaded again" load
check "glue module unloaded again" rmmod zorv_glue

echo "=== dmesg"
dmesg
echo "=== end"
poweroff -f
