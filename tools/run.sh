#!/usr/bin/env bash
# Starts the desktop client on a demo service, for a look at it:
#
#   sudo tools/run.sh            the client in the tray, on a demo gateway that
#                                wants a one-time password (any six digits)
#   sudo tools/run.sh --tunnel   the same, and Connect brings up the kernel
#                                core's tunnel between two network namespaces
#                                (tests/e2e/tunnel); prints the ping that
#                                crosses it
#
# What it does: builds (tools/bootstrap.sh first when build/bin/zorvlink is
# missing), installs into build/stage (cmake --install), puts the fixture
# certificates in a demo home under build/demo (the user database seen by the
# client names it the user's home; the real home is not touched), and in a
# private mount namespace lays a fresh tmpfs over the service's socket folder
# /var/run/zorvlink, starts the fake service (tests/fakes/service) there with
# tests/fakes/service/demo.scenario and runs `zorvlink visible`:
#   - with DISPLAY set, on that display, as SUDO_USER on that user's session bus;
#   - else on an Xvfb of its own with openbox and lxqt-panel (only its status
#     notifier plugin) under dbus-run-session.
# Screenshots go to build/screenshots/run-start.png and run-connected.png, the
# demo's logs and the service's journal to build/demo/. Ctrl+C stops it all
# and says so; any other end of the client is told with its exit status.
# ZORV_BUILD_DIR names another build folder than build/.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZORV_BUILD_DIR:-$root/build}
stage=$build/stage
demo=$build/demo
shots=$build/screenshots
# shellcheck source=tools/desktop_session.sh
. "$root/tools/desktop_session.sh"

tunnel=0
for arg in "$@"; do
  case $arg in
    --tunnel) tunnel=1 ;;
    --inner) ;;
    *) echo "usage: tools/run.sh [--tunnel]" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -ne 0 ]; then
  echo "run.sh: needs root for the service's socket folder (a private mount namespace): sudo tools/run.sh" >&2
  exit 1
fi

# ---- outside the namespace: build, install, demo home; then the inner part.
if [ "${1:-}" != --inner ] && [ "${2:-}" != --inner ]; then
  demo_build "$root" "$build" || exit 1
  demo_install "$build" "$stage" || exit 1
  login=root
  if [ -n "${DISPLAY:-}" ] && [ -n "${SUDO_USER:-}" ]; then
    login=$SUDO_USER
  fi
  demo_home "$root" "$build" "$demo" "$login" || exit 1
  mkdir -p "$shots"
  made_dir=0
  if [ ! -d "$DEMO_SOCKET_DIR" ]; then
    mkdir -p "$DEMO_SOCKET_DIR" && made_dir=1
  fi
  # Ctrl+C is the inner part's: it stops what it started and says so, while
  # this part and the session bus wait for it. Its shell takes SIGINT afresh,
  # also when run.sh was started with SIGINT ignored (from a script, in the
  # background).
  inner=(env --default-signal=INT bash "$0" --inner "$@")
  if [ -z "${DISPLAY:-}" ]; then
    inner=(dbus-run-session -- "${inner[@]}")
  fi
  trap '' INT
  DEMO_USER=$login DEMO_UID=$(id -u "$login") unshare --mount --propagation private -- "${inner[@]}"
  rc=$?
  [ $made_dir -eq 1 ] && rmdir "$DEMO_SOCKET_DIR" 2>/dev/null
  exit $rc
fi

# ---- inside: sockets, service, desktop, client.
DEMO_OSSL_MODULES=$(dirname "$(find "$stage" -path '*/ossl-modules/pkcs11.so' | head -1)")
tunnel_pid=""
interrupted=0
stop_all() {
  trap - EXIT INT TERM
  demo_stop
  # The client ends on a Ctrl+C too (with status 1, as on any termination
  # signal): that end is the user's, not a failure.
  [ $interrupted -eq 1 ] && echo "run.sh: the client stopped on the user's Ctrl+C"
  if [ -n "$tunnel_pid" ]; then
    exec {tunnel_fd}>&- 2>/dev/null
    kill "$tunnel_pid" 2>/dev/null
    wait "$tunnel_pid" 2>/dev/null
  fi
  echo "run.sh: stopped; the demo's files stay in $demo"
}
trap stop_all EXIT
trap 'interrupted=1; exit 130' INT
trap 'exit 143' TERM

demo_sockets || { echo "run.sh: cannot mount a tmpfs on $DEMO_SOCKET_DIR" >&2; exit 1; }
scenario=$demo/demo.scenario
cp "$root/tests/fakes/service/demo.scenario" "$scenario"

if [ $tunnel -eq 1 ]; then
  # The tunnel stage's namespaces, harness bound, not connected.
  mkfifo "$demo/tunnel.in"
  bash "$root/tests/e2e/tunnel/tunnel_e2e.sh" "$build" --setup-only demo <"$demo/tunnel.in" >"$demo/tunnel.log" 2>&1 &
  tunnel_pid=$!
  exec {tunnel_fd}>"$demo/tunnel.in"
  demo_wait 60 grep -q '^ready' "$demo/tunnel.log" \
    || { echo "run.sh: the tunnel set-up failed:" >&2; cat "$demo/tunnel.log" >&2; exit 1; }
  fifo=$(sed -n 's/^control //p' "$demo/tunnel.log")
  status=$(sed -n 's/^status //p' "$demo/tunnel.log")
  echo "tunnel $fifo $status" >>"$scenario"
fi

demo_service "$root" "$demo" "$scenario" || exit 1

if [ -n "${DISPLAY:-}" ]; then
  if [ "$DEMO_UID" -ne 0 ]; then
    export DEMO_USER_RUNTIME=/run/user/$DEMO_UID
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$DEMO_USER_RUNTIME/bus
  fi
  where="your display $DISPLAY"
else
  demo_desktop "$demo" || exit 1
  where="Xvfb display $DISPLAY (openbox, lxqt-panel); see it with a VNC server or import -display $DISPLAY"
fi

demo_client "$stage" "$demo" visible
# The picture once the icon is in the tray (at most 20 s).
demo_wait 20 demo_has_sni_item
sleep 1
import -display "$DISPLAY" -window root "$shots/run-start.png" 2>/dev/null

cat <<EOF
run.sh: running
  client   $stage/bin/zorvlink visible (pid $DEMO_CLIENT_PID) as $DEMO_USER on $where
  service  the fake service with $scenario; journal $DEMO_JOURNAL
  home     $demo/home (the client's log: $demo/home/.zorvlink/log/ClientLog.csv)
Connect from the tray menu or the main window; the second factor is any six digits.
Ctrl+C stops everything (the client, the service$( [ -z "${DEMO_USER_RUNTIME:-}" ] && echo ", Xvfb, openbox, lxqt-panel")$( [ $tunnel -eq 1 ] && echo ", the namespaces")).
EOF

# Connected as the client itself shows it: its tray menu (on the session bus,
# as the panel reads it) offers Disconnect, which it does only once connected.
client_connected() {
  /usr/bin/python3 "$root/tests/e2e/desktop/sni_menu.py" rows "$DEMO_CLIENT_PID" 2>/dev/null \
    | grep -qE '^[0-9]+ 1 (Отключить|Disconnect)$'
}

# The connected screenshot once the client is connected.
connected=0
while kill -0 "$DEMO_CLIENT_PID" 2>/dev/null; do
  if [ $connected -eq 0 ] && client_connected; then
    connected=1
    sleep 2
    import -display "$DISPLAY" -window root "$shots/run-connected.png" 2>/dev/null
    echo "run.sh: connected; screenshot $shots/run-connected.png"
    if [ $tunnel -eq 1 ]; then
      echo "run.sh: ping from zc across the tunnel:"
      ip netns exec zc ping -c 3 -W 2 192.168.77.1
    fi
  fi
  sleep 0.5
done
wait "$DEMO_CLIENT_PID"
rc=$?
echo "run.sh: the client ended with exit status $rc"
exit $rc
