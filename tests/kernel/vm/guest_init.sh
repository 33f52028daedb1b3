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
tunnel=$(sed -n 's/.*zorv_tunnel=\([0-9]\).*/\1/p' /proc/cmdline)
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

# ------------------------------------------------------------- the tunnel
# As the end-to-end tunnel places them: the service (zc) opens the tunnel
# through the core to the gateway simulator (zg), which hands the inner
# packets to a TUN device in front of the protected network. Only the
# client's interface is bound: the glue leaves devices named gw* alone.
inc() { ip netns exec zc "$@"; }
ing() { ip netns exec zg "$@"; }
wait_for() {  # file, extended regular expression, seconds
  local i
  for i in $(seq $(($3 * 10))); do grep -qE "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
# The statistics entry of an address: kind and the eight counters.
stats_of() { zorv_ctl stats | awk -v a="$1" '$3 == a {print; exit}'; }
# Counter N (1 to 8: recvpacks0 errpacks0 bytesin0 bytesout0 recvpacks1
# errpacks1 bytesin1 bytesout1) of a stats line.
counter() { echo "$1" | awk -v n="$2" '{print $(4 + n)}'; }

tunnel_checks() {
  check "tun module loaded" insmod /lib/tun.ko
  echo gw >/sys/module/zorv_glue/parameters/unbound
  ip netns add zc && ip netns add zg &&
  ip link add tc0 netns zc type veth peer name gw0 netns zg &&
  inc ip link set lo up && ing ip link set lo up &&
  inc ip addr add 10.77.0.2/24 dev tc0 && ing ip addr add 10.77.0.1/24 dev gw0 &&
  inc ip link set tc0 up && ing ip link set gw0 up &&
  inc ip route add 192.168.77.0/24 via 10.77.0.1 dev tc0 &&
  ing sh -c 'echo 0 >/proc/sys/net/ipv4/conf/all/rp_filter; echo 0 >/proc/sys/net/ipv4/conf/default/rp_filter' &&
  ing ip addr add 192.168.77.1/32 dev lo || fail "the tunnel's namespaces"
  only_client() { text | grep "ad_name"; has "ad_name: tc0" && ! has "ad_name: gw"; }
  check "only the client's interface is bound" only_client

  # ip itself (not the shell's function) execs the program: $! is its pid.
  /usr/local/bin/ip netns exec zg zorv_guest_gateway --listen 10.77.0.1 --tun gwt0 --tunnel-address 10.8.0.1 \
    --network 192.168.77.0/24 --dns 192.168.77.53 --status /tmp/gw.status >/tmp/gw.log 2>&1 &
  gw=$!
  wait_for /tmp/gw.status '^(listening|error)' 10 && grep -q '^listening' /tmp/gw.status &&
    ing ip link set gwt0 up && ing ip route add 10.8.0.1/32 dev gwt0 ||
    { fail "gateway simulator start"; cat /tmp/gw.status /tmp/gw.log; }

  mkfifo /tmp/svc.in
  /usr/local/bin/ip netns exec zc zorv_guest_service --gateway 10.77.0.1 </tmp/svc.in >/tmp/svc.out 2>&1 &
  svc=$!
  exec 8>/tmp/svc.in
  wait_for /tmp/svc.out '^(state|connect failed)' 30
  check "handshake from the core: the service reaches state 7" grep -q '^state 7$' /tmp/svc.out
  wait_for /tmp/gw.status '^protected' 10

  fw0=$(zorv_ctl firewall)
  before=$(stats_of 192.168.77.1)
  check "ping through the tunnel" inc ping -c 5 -W 3 192.168.77.1
  after=$(stats_of 192.168.77.1)
  # Five echo requests of 84 bytes from the host side, five replies from
  # the network side, each 34 bytes of tunnel header longer on the wire:
  # the peer's entry counts exactly these.
  pings_counted() {
    local k want
    echo "before: $before"; echo "after: $after"
    [ -n "$after" ] || return 1
    for k in 1:5 3:420 5:5 7:590; do
      want=${k#*:}; k=${k%:*}
      [ $(( $(counter "$after" $k) - $(counter "${before:-x 0 0 0 0 0 0 0 0 0 0 0}" $k) )) -eq $want ] ||
        return 1
    done
  }
  check "statistics: the peer's entry counts 5 requests (420 bytes) and 5 replies (590 bytes)" pings_counted
  sed 's/^/GUEST INFO: /' /tmp/check.out

  dd if=/dev/urandom of=/tmp/tsend bs=1024 count=64 2>/dev/null
  ttcp() {
    rm -f /tmp/trecv
    (sleep 20 | ing timeout 20 nc -l -p 5002 >/tmp/trecv) &
    sleep 1
    inc timeout 15 nc 192.168.77.1 5002 </tmp/tsend
    for i in $(seq 40); do [ "$(wc -c </tmp/trecv)" -ge 65536 ] && break; sleep 0.5; done
    [ "$(md5sum </tmp/tsend)" = "$(md5sum </tmp/trecv)" ]
  }
  check "64 KiB over TCP through the tunnel, equal checksums" ttcp
  fw1=$(zorv_ctl firewall)
  fw_counted() {
    echo "before: $fw0"; echo "after: $fw1"
    set -- $fw1
    # The TCP connection holds a session; the memory is the session blocks
    # (17448 bytes each) and the bucket array (32768). The throughput
    # figures depend on the clock between segments and are only shown.
    [ "$2" -gt "$(echo $fw0 | cut -d' ' -f2)" ] && [ "$3" -gt 32768 ] &&
      [ $((($3 - 32768) % 17448)) -eq 0 ]
  }
  check "firewall counters: the TCP connection's session and the session memory" fw_counted
  sed 's/^/GUEST INFO: /' /tmp/check.out

  kill -USR1 $gw
  wait_for /tmp/gw.status '^data opened' 5
  opened() {
    grep '^data opened' /tmp/gw.status | tail -1
    n=$(grep '^data opened' /tmp/gw.status | tail -1 | sed 's/data opened \([0-9]*\),.*/\1/')
    [ "${n:-0}" -ge 5 ]
  }
  check "the gateway simulator opened the core's data messages" opened
  sed 's/^/GUEST INFO: /' /tmp/check.out

  echo disconnect >&8
  check "the core's event signal: after the disconnect the service read event 1" \
    wait_for /tmp/svc.out '^event 1$' 5
  echo quit >&8
  exec 8>&-
  wait $svc
  grep -E '^(SYN RR|signals|event)' /tmp/svc.out | sed 's/^/GUEST INFO: service: /'
  kill $gw; wait $gw
  ip netns del zc; ip netns del zg
}

# The wide Magma paths run inside SIMD sections of the real kernel; a
# processor without SSSE3 and PCLMULQDQ takes the table path instead.
simd_check() {
  n=$(dmesg | grep 'zorv_glue: counters' | tail -1 | sed -n 's/.*SIMD sections \([0-9]*\).*/\1/p')
  if grep -qw ssse3 /proc/cpuinfo && grep -qw pclmulqdq /proc/cpuinfo; then
    [ "${n:-0}" -gt 0 ] && pass "SIMD sections entered by the tunnel: $n" ||
      fail "no SIMD section entered by the tunnel (${n:-?})"
  else
    pass "SIMD sections: ${n:-?} (the processor has no SSSE3 and PCLMULQDQ: the table path)"
  fi
}

# Unload while traffic flows, load again.
sleep 1
ina ping -i 0.05 -c 400 -W 1 10.77.1.2 >/dev/null 2>&1 & pinger=$!
sleep 1
check "glue module unloaded under traffic" rmmod zorv_glue
wait $pinger
check "glue module loaded again" load
check "ping after the reload" ina ping -c 2 -W 3 10.77.1.2
check "guard requests without a list answer 1, bad records refused" zorv_ctl guard
[ "$tunnel" = 1 ] && tunnel_checks
check "glue module unloaded again" rmmod zorv_glue
[ "$tunnel" = 1 ] && simd_check

finish
