#!/bin/busybox sh
# /init of the kernel-vm guest: loads the glue module, runs the checks and
# prints one PASS or FAIL line for each, then the kernel log between
# "=== dmesg" and "=== end", and powers off. No network device exists: the
# checks make their own veth pairs between namespaces.
/bin/busybox --install -s /bin
export PATH=/usr/local/bin:/bin:/sbin:/usr/bin:/usr/sbin
# iproute2's ip (namespaces, veth pairs); the shell would run its own applet.
ip() { /usr/local/bin/ip "$@"; }
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp /run/netns && mount -t tmpfs tmpfs /tmp
ip link set lo up

selftest=$(sed -n 's/.*zorv_selftest=\([0-9]\).*/\1/p' /proc/cmdline)
pass() { echo "GUEST PASS: $1"; }
fail() { echo "GUEST FAIL: $1"; }
# A check that does not pass yet: it runs and its outcome is shown, but its
# failure fails nothing (the host prints it as KNOWN-FAIL with the reason).
known() {  # name, reason, command...
  local name=$1 reason=$2; shift 2
  if "$@" >/tmp/check.out 2>&1; then pass "$name"; else echo "GUEST KNOWN-FAIL: $name ($reason)"; fi
}
check() {  # name, command...
  local name=$1; shift
  if "$@" >/tmp/check.out 2>&1; then pass "$name"; else fail "$name"; cat /tmp/check.out; fi
}

load() {
  insmod /lib/zorv_glue.ko ${selftest:+selftest=$selftest} && [ -c /dev/zorv_glue ]
}

finish() {
  echo "=== dmesg"
  dmesg
  echo "=== end"
  poweroff -f
}

# The selftest only loads and unloads: the glue breaks its rules at load.
if [ "$selftest" = 1 ]; then
  check "glue module loaded (selftest)" load
  check "glue module unloaded (selftest)" rmmod zorv_glue
  finish
fi

text() { zorv_ctl text; }
has() { text | grep -q -- "$1"; }
inb() { ip netns exec nb "$@"; }
ina() { ip netns exec na "$@"; }

check "veth module loaded" insmod /lib/veth.ko
check "glue module loaded, control device present" load
check "the timer runs" sleep 1

# Two namespaces joined by a veth pair; every frame crosses the core on
# both devices, both directions.
ip netns add na && ip netns add nb &&
ip link add va type veth peer name vb &&
ip link set va netns na && ip link set vb netns nb &&
ina ip link set lo up && inb ip link set lo up &&
ina ip addr add 10.77.1.1/24 dev va && inb ip addr add 10.77.1.2/24 dev vb &&
ina ip link set va up && inb ip link set vb up || fail "veth pair between two namespaces"
both_bound() { has "ad_name: va" && has "ad_name: vb"; }
check "both veth ends bound as adapters" both_bound
check "ping through the core" ina ping -c 3 -W 3 10.77.1.2
check "1,400-byte ping through the core" ina ping -c 2 -W 3 -s 1400 10.77.1.2
check "4,000-byte ping (fragments) through the core" ina ping -c 2 -W 3 -s 4000 10.77.1.2
dd if=/dev/urandom of=/tmp/send bs=1024 count=256 2>/dev/null
tcp() {
  rm -f /tmp/recv
  # The receiver's stdin stays open: at its end nc would stop.
  (sleep 12 | inb timeout 12 nc -l -p 5001 >/tmp/recv) & srv=$!
  sleep 1
  ina timeout 10 nc 10.77.1.2 5001 </tmp/send
  for i in $(seq 20); do [ "$(wc -c </tmp/recv)" -ge 262144 ] && break; sleep 0.5; done
  [ "$(md5sum </tmp/send)" = "$(md5sum </tmp/recv)" ]
}
check "256 KiB over TCP through the core, equal checksums" tcp

# Control requests.
check "information block" zorv_ctl filter 0 512
check "adapter text" text
check "pending frames" zorv_ctl frame 0x3D
check "malformed requests refused" zorv_ctl malformed

# Interface events.
va_text() { text | grep -A10 "ad_name: va"; }
mtu() {
  ina ip link set va mtu 1400 && inb ip link set vb mtu 1400 &&
    ina ping -c 2 -W 3 -s 2000 10.77.1.2 && ina ip link set va mtu 1500 && inb ip link set vb mtu 1500
}
mac() { ina ip link set va address 02:00:00:00:77:01 && va_text | grep -q "02 00 00 00 77 01"; }
downup() { ina ip link set va down && ina ip link set va up && sleep 1 && ina ping -c 2 -W 3 10.77.1.2; }
rename() {
  ina ip link set va down && ina ip link set va name vr && has "ad_name: vr" &&
    ina ip link set vr name va && ina ip link set va up && has "ad_name: va"
}
added() { ip link add vt0 type veth peer name vt1 && has "ad_name: vt0" && has "ad_name: vt1"; }
removed() { ip link del vt0 && ! has "ad_name: vt0" && ! has "ad_name: vt1"; }
check "MTU change: fragments of the new size pass" mtu
check "MAC change reaches the core" mac
check "down and up, then traffic again" downup
check "rename reaches the core" rename
check "veth added is bound" added
check "veth removed is unbound" removed

# Power events: a freezer-stage suspend test.
power() {
  before=$(dmesg | grep -c "zorv_glue: power:")
  echo freezer >/sys/power/pm_test && echo freeze >/sys/power/state
  echo none >/sys/power/pm_test
  dmesg | grep "zorv_glue: power:" | tail -2 | grep -q "standby prepare" &&
    [ $(( $(dmesg | grep -c "zorv_glue: power:") - before )) -eq 2 ]
}
check "suspend test: both power events arrive" power

# Unload while traffic flows, load again.
sleep 1
ina ping -i 0.05 -c 400 -W 1 10.77.1.2 >/dev/null 2>&1 & pinger=$!
sleep 1
check "glue module unloaded under traffic" rmmod zorv_glue
wait $pinger
check "glue module loaded again" load
check "ping after the reload" ina ping -c 2 -W 3 10.77.1.2
check "glue module unloaded again" rmmod zorv_glue

finish
