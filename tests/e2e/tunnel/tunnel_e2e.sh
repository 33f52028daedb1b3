#!/usr/bin/env bash
# The end-to-end tunnel in two network namespaces with no route out:
#
#   zc (client)                          zg (gateway)
#   host stack -- tapH ==[ kernel object ]== tapN -- gateway_node (UDP 87)
#   10.77.0.2                                 10.77.0.1       |
#                                                    zt0 (TUN, 10.8.0.1 routed here)
#                                                    zd0: 192.168.77.1, .53
#                                                    (DNS responder, iperf3 -s, FTP)
#
# tunnel_harness (in zc) links the deliverable object, opens both TAP devices
# and hands tapN to zg; the service driver inside it opens the tunnel over a
# UDP socket. Every check prints a PASS or FAIL line; the exit status is 1
# when one failed, 77 (with a "SKIP: reason" line) when this machine cannot
# make namespaces or TAP devices.
#
#   tunnel_e2e.sh BUILD_DIR
#   tunnel_e2e.sh BUILD_DIR --setup-only MODE   (tunnel|relay|demo; for the
#       benchmark and tools/run.sh: sets everything up, prints "ready", waits
#       for stdin to close, then cleans up; demo leaves the harness bound but
#       not connected and prints "control FIFO" and "status FILE" of the
#       harness before "ready", for the demo service to connect through)
#
# ZORV_E2E_NAMESPACES="CLIENT GATEWAY" names the two namespaces (default
# "zc zg"), so that another stage can make its own beside this one.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: tunnel_e2e.sh BUILD_DIR}" && pwd)
setup_only=""
if [ "${2:-}" = "--setup-only" ]; then
  setup_only=${3:-tunnel}
fi
harness=$build/bin/tunnel_harness
gateway=$build/bin/gateway_node
py=/usr/bin/python3

read -r NC NG <<<"${ZORV_E2E_NAMESPACES:-zc zg}"
HOST_ADDR=10.77.0.2
GW_ADDR=10.77.0.1
TUNNEL_ADDR=10.8.0.1
NET=192.168.77.0/24
SERVER=192.168.77.1
DNS=192.168.77.53
DNS_ANSWER=192.168.77.99
ASKED_DNS=192.0.2.53
# The gateway sends its SYN RR in pieces of this many bytes, last first.
REPLY_PIECE=24

skip() {
  echo "SKIP: $1"
  exit 77
}

# ------------------------------------------------------------ can we run?
[ -x "$harness" ] && [ -x "$gateway" ] || { echo "FAIL: $harness or $gateway not built"; exit 1; }
cap=$(awk '/^CapEff/ {print $2}' /proc/self/status)
if [ "$(id -u)" -ne 0 ] && (( (0x${cap:-0} >> 12 & 1) == 0 )); then
  skip "neither root nor CAP_NET_ADMIN"
fi
[ -c /dev/net/tun ] || skip "no /dev/net/tun"
probe=zorv-probe-$$
ip netns add "$probe" 2>/dev/null || skip "ip netns add fails"
ip netns del "$probe"
for ns in $NC $NG; do
  if ip netns list | grep -qw "^$ns"; then
    echo "FAIL: namespace $ns exists already (another run of this stage?)"
    exit 1
  fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/zorv-e2e.XXXXXX")
pids=()
failed=0
passed=0

# ------------------------------------------------------------- clean-up
remains() {
  local left=""
  for ns in $NC $NG; do
    ip netns list | grep -qw "^$ns" && left+=" namespace $ns"
  done
  for dev in tapH tapN zt0 zd0; do
    ip link show "$dev" >/dev/null 2>&1 && left+=" device $dev"
  done
  for pid in "${pids[@]}"; do
    kill -0 "$pid" 2>/dev/null && left+=" process $pid"
  done
  [ -e "$tmp" ] && left+=" $tmp"
  echo "$left"
}

cleanup() {
  local rc=$?
  trap - EXIT INT TERM
  exec 9>&-
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  # Bounded wait for every recorded process, then the hard way.
  for _ in $(seq 50); do
    local alive=0
    for pid in "${pids[@]}"; do
      kill -0 "$pid" 2>/dev/null && alive=1
    done
    [ $alive -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  ip netns del $NC 2>/dev/null
  ip netns del $NG 2>/dev/null
  rm -rf "$tmp"
  local left
  left=$(remains)
  if [ -n "$left" ]; then
    echo "FAIL: nothing of the stage remains: left$left"
    rc=1
  elif [ -z "$setup_only" ]; then
    echo "PASS: nothing of the stage remains (namespaces, TAP/TUN devices, processes, files)"
  fi
  exit $rc
}
trap cleanup EXIT
trap 'echo "interrupted"; exit 130' INT
trap 'echo "terminated"; exit 143' TERM

. "$here/../check_result.sh"

# Bounded poll: waits until FILE has a line matching the extended regular
# expression, at most SECONDS.
wait_for() {  # wait_for FILE REGEX SECONDS
  local end=$((SECONDS + $3))
  while [ $SECONDS -le $end ]; do
    grep -qE "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

start() {  # start NS LOG CMD...: runs CMD in namespace NS, records its PID
  local ns=$1 log=$2
  shift 2
  ip netns exec "$ns" "$@" >"$log" 2>&1 &
  pids+=($!)
}

in_c() { ip netns exec $NC "$@"; }
in_g() { ip netns exec $NG "$@"; }

# ------------------------------------------------------------------ set-up
ip netns add $NC
ip netns add $NG
in_c ip link set lo up
in_g ip link set lo up
# The gateway's side speaks no IPv6 on the wire: what is seen there is the
# host's.
in_g sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
in_g sysctl -qw net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.default.rp_filter=0

status=$tmp/harness.status
mkfifo "$tmp/control"
exec 9<>"$tmp/control"
start $NC "$tmp/harness.log" "$harness" --host-tap tapH --wire-tap tapN --gateway $GW_ADDR \
  --status "$status" --control "$tmp/control"
harness_pid=${pids[-1]}
if ! wait_for "$status" '^(taps open|error)' 10 || grep -q '^error' "$status"; then
  echo "FAIL: harness start: $(cat "$status" "$tmp/harness.log" 2>/dev/null)"
  exit 1
fi
in_c ip link set tapN netns $NG
in_c ip addr add $HOST_ADDR/24 dev tapH
in_c ip link set tapH up
in_g ip addr add $GW_ADDR/24 dev tapN
in_g ip link set tapN up
in_c ip route add $NET via $GW_ADDR dev tapH
in_c ip route add ${ASKED_DNS%.*}.0/24 via $GW_ADDR dev tapH
# The protected network's hosts on a dummy interface; where the kernel has no
# dummy devices, on the loopback interface.
srv_dev=zd0
in_g ip link add zd0 type dummy 2>/dev/null || srv_dev=lo
in_g ip addr add $SERVER/32 dev $srv_dev
in_g ip addr add $DNS/32 dev $srv_dev
in_g ip link set $srv_dev up
echo bind >&9
wait_for "$status" '^(bound|error)' 10 && grep -q '^bound' "$status" \
  || { echo "FAIL: harness bind: $(cat "$status")"; exit 1; }

if [ "$setup_only" != relay ]; then
  start $NG "$tmp/gateway.log" "$gateway" --listen $GW_ADDR --tun zt0 --tunnel-address $TUNNEL_ADDR \
    --network $NET --dns $DNS --status "$tmp/gateway.status" --split-reply $REPLY_PIECE
  gateway_pid=${pids[-1]}
  wait_for "$tmp/gateway.status" '^(listening|error)' 10 && grep -q '^listening' "$tmp/gateway.status" \
    || { echo "FAIL: gateway start: $(cat "$tmp/gateway.status" "$tmp/gateway.log")"; exit 1; }
  in_g ip link set zt0 up
  in_g ip route add $TUNNEL_ADDR/32 dev zt0
fi
start $NG "$tmp/dns.log" $py "$here/dns_responder.py" $DNS "$tmp/dns.queries" check.example $DNS_ANSWER
start $NG "$tmp/iperf.log" iperf3 -s -B $SERVER
mkdir -p "$tmp/ftp"
head -c 300000 /dev/urandom >"$tmp/ftp/payload.bin"
start $NG "$tmp/ftpd.log" $py -m pyftpdlib -i $SERVER -p 21 -d "$tmp/ftp"
wait_for "$tmp/dns.queries" '^listening' 10 || { echo "FAIL: DNS responder start"; exit 1; }

# ------------------------------------------------------------- the tunnel
if [ "$setup_only" != relay ] && [ "$setup_only" != demo ]; then
  echo connect >&9
  wait_for "$status" '^(state 7|connect failed)' 20
  grep -q '^state 7$' "$status"
  result "the service driver reaches state 7" $? "$(grep -E '^connect failed' "$status")"
  pieces=$(sed -n 's/^reply in \([0-9]*\) pieces$/\1/p' "$tmp/gateway.status")
  [ "${pieces:-0}" -gt 1 ] && grep -q "^SYN RR in $pieces datagrams$" "$status"
  result "the SYN RR reached the core in ${pieces:-?} pieces of $REPLY_PIECE bytes, last first, and was reassembled" $? \
    "$(grep -E '^(SYN RR|reply in)' "$status" "$tmp/gateway.status" | tr '\n' ' ')"
  # Data protection is on once the gateway acknowledged the client's key.
  wait_for "$tmp/gateway.status" '^protected' 10
fi
for port in 5201 21; do  # bounded: the servers listen before the checks start
  end=$((SECONDS + 10))
  until in_g ss -ltn | grep -q ":$port "; do
    [ $SECONDS -gt $end ] && break
    sleep 0.05
  done
done

if [ -n "$setup_only" ]; then
  if [ "$setup_only" = demo ]; then
    echo "control $tmp/control"
    echo "status $status"
  fi
  echo ready
  # Until the caller closes stdin; a background reader, so that a signal
  # ends the wait at once.
  exec 7<&0
  cat <&7 >/dev/null &
  holder=$!
  pids+=($holder)
  wait $holder
  exit 0
fi

# Everything the wire carries from here to the end of the IPv6 check. The
# captures hand each packet over at once (--immediate-mode): packets still
# waiting in the capture buffer when a capture is stopped are lost.
start $NG "$tmp/tcpdump-wire.log" tcpdump -i tapN -U --immediate-mode -n -w "$tmp/wire.pcap"
wait_for "$tmp/tcpdump-wire.log" 'listening on' 10
wire_dump=${pids[-1]}
# The host's IPv6 frames as they leave its stack: the check below means
# something only when there are some.
start $NC "$tmp/tcpdump-host.log" tcpdump -i tapH -U --immediate-mode -n -w "$tmp/host6.pcap" ip6
wait_for "$tmp/tcpdump-host.log" 'listening on' 10
host_dump=${pids[-1]}

in_c ping -c 3 -i 0.2 -W 2 $SERVER >"$tmp/ping.log" 2>&1
result "ping -c 3 $SERVER through the tunnel" $? "$(tail -2 "$tmp/ping.log")"

dig_out=$(in_c timeout 10 dig @$ASKED_DNS check.example A +time=2 +tries=2 2>&1)
echo "$dig_out" | grep -qE "^check\.example\.[[:space:]]+[0-9]+[[:space:]]+IN[[:space:]]+A[[:space:]]+$DNS_ANSWER" \
  && echo "$dig_out" | grep -q "SERVER: $ASKED_DNS#53"
result "dig @$ASKED_DNS check.example gets the responder's answer from $ASKED_DNS" $? \
  "$(echo "$dig_out" | grep -E 'status|SERVER|timed out' | tr '\n' ' ')"
grep -q "^query from $TUNNEL_ADDR to $DNS check.example. A" "$tmp/dns.queries"
result "the responder saw the query from the tunnel address $TUNNEL_ADDR" $? \
  "$(grep -v listening "$tmp/dns.queries" | tail -3 | tr '\n' ' ')"

in_c timeout 30 $py "$here/ftp_fetch.py" $SERVER payload.bin "$tmp/ftp/payload.bin" >"$tmp/ftp.log" 2>&1
result "active-mode FTP download returns the file byte for byte" $? "$(tail -1 "$tmp/ftp.log")"

# The host's own IPv6: a multicast ping and the stack's solicitations.
in_c ping -6 -c 2 -i 0.2 -W 1 ff02::1%tapH >/dev/null 2>&1
# The harness takes the host's frames in order: once an IPv4 echo sent after
# them is answered, every IPv6 frame before it has met the core.
in_c ping -c 1 -W 2 $SERVER >/dev/null 2>&1

stop_dump() {  # bounded: tcpdump writes its file out on SIGINT
  kill -INT "$1" 2>/dev/null
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
}
stop_dump "$wire_dump"
stop_dump "$host_dump"
host6=$(tshark -r "$tmp/host6.pcap" 2>/dev/null | wc -l)
# The tunnel's payload is ciphertext: no protocol dissector is to guess at it.
wire() {
  tshark -r "$tmp/wire.pcap" -d udp.port==87,data -o ip.check_checksum:TRUE \
    -o udp.check_checksum:TRUE -o tcp.check_checksum:TRUE "$@" 2>/dev/null
}
only_tunnel='!arp && !(ip && udp.port == 87 && !icmp)'
bad_frame='_ws.malformed || _ws.expert.severity == error'
v6=$(wire -Y 'eth.type == 0x86dd' | wc -l)
other=$(wire -Y "$only_tunnel" | wc -l)
bad=$(wire -Y "$bad_frame" | wc -l)
frames=$(wire | wc -l)
[ "$frames" -gt 0 ] && [ "$other" -eq 0 ] && [ "$bad" -eq 0 ]
result "the wire carries only UDP port 87 and ARP, no bad checksum or malformed frame ($frames frames)" $? \
  "$other other frames, $bad bad: $( (wire -Y "$only_tunnel"
     wire -Y "$bad_frame" -T fields -e frame.number -e _ws.expert.message) | head -4 | tr '\n\t' '; ')"
[ "$v6" -eq 0 ] && [ "$host6" -gt 0 ]
result "none of the host's $host6 IPv6 frames (EtherType 0x86dd) reaches the wire" $? \
  "$v6 on the wire, $host6 sent by the host"

# TCP: the SYN as the gateway's network sees it carries the clamped MSS.
start $NG "$tmp/tcpdump-tun.log" tcpdump -i zt0 -U --immediate-mode -n -w "$tmp/tun.pcap" 'tcp[tcpflags] & tcp-syn != 0'
wait_for "$tmp/tcpdump-tun.log" 'listening on' 10
tun_dump=${pids[-1]}
in_c timeout 20 iperf3 -c $SERVER -t 3 >"$tmp/iperf-client.log" 2>&1
result "iperf3 -c $SERVER -t 3 completes" $? "$(tail -1 "$tmp/iperf-client.log")"
stop_dump "$tun_dump"
mtu=$(in_c cat /sys/class/net/tapH/mtu)
syns=$(tshark -r "$tmp/tun.pcap" -Y 'tcp.flags.syn == 1 && tcp.flags.ack == 0' \
         -T fields -e tcp.hdr_len -e tcp.options.mss_val 2>/dev/null)
mss_ok=1
[ -n "$syns" ] && mss_ok=0
while read -r hdr mss; do
  [ -n "$hdr" ] || continue
  [ "$mss" = $((mtu - (hdr + 34 + 20))) ] || mss_ok=1
done <<<"$syns"
result "the SYNs on the gateway's TUN carry MSS = MTU $mtu - (TCP header + 34 + 20)" $mss_ok \
  "$(echo "$syns" | tr '\n' ';')"

# Keep-alive loss: the gateway goes away and the ticks come faster.
kill "$gateway_pid"
echo "tick 2" >&9
state0_after_event11() {
  awk '/^event 11$/ {seen = 1} seen && /^state 0$/ {ok = 1} END {exit !ok}' "$status"
}
end=$((SECONDS + 30))
until state0_after_event11 || [ $SECONDS -gt $end ]; do sleep 0.05; done
state0_after_event11
result "after the gateway is gone the service reads event 11 and state 0" $? \
  "$(grep -E '^(event|state)' "$status" | tail -4 | tr '\n' ' ')"

echo quit >&9
end=$((SECONDS + 15))
while kill -0 "$harness_pid" 2>/dev/null && [ $SECONDS -le $end ]; do sleep 0.05; done
wait_for "$status" '^done' 1
! grep -qE '^(violation|leak)' "$status" && grep -q '^done' "$status"
result "the glue saw no misuse, leak or lock held at unload" $? \
  "$(grep -E '^(violation|leak)' "$status" | head -3 | tr '\n' ' ')"
grep -E '^frames' "$status"

echo "e2e: $passed checks passed, $failed failed"
[ "$failed" -eq 0 ]
