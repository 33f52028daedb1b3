# The client on the demo service, as tools/run.sh starts it and as the desktop
# stage (tests/e2e/desktop/desktop_e2e.sh) drives it. Sourced by both; bash.
#
#   demo_build ROOT BUILD            builds the client, its provider module and
#                                    the certificate helper (tools/bootstrap.sh
#                                    first when BUILD/bin/zorvlink is missing)
#   demo_install BUILD STAGE         cmake --install into STAGE; the demo
#                                    gateway's connection template beside it
#   demo_home ROOT BUILD DIR LOGIN   DIR/home with the fixture certificates in
#                                    home/.pki/nssdb, the user database of
#                                    libnss-wrapper (DIR/passwd, DIR/group) that
#                                    names it the user's home, DIR/run
#   demo_sockets                     (root, in a private mount namespace) a fresh
#                                    tmpfs on the service's socket folder only
#   demo_service ROOT DIR            the fake service with the demo scenario on
#                                    the default sockets; commands go to
#                                    DEMO_SERVICE_IN, its journal is DIR/service.jsonl
#   demo_desktop DIR                 (inside a session bus of its own) Xvfb,
#                                    openbox and lxqt-panel with only its status
#                                    notifier plugin; sets DISPLAY
#   demo_client STAGE DIR ARGS...    zorvlink from STAGE as DEMO_USER (the user's
#                                    home untouched: HOME and the user database
#                                    name DIR/home), with the NAME=VALUE entries
#                                    of DEMO_CLIENT_ENV added to its environment;
#                                    DEMO_PROGRAM, when set, is run in its place
#                                    the same way
#   demo_stop                        ends everything started here, newest first
#
# Every process started here is recorded in DEMO_PIDS.

DEMO_PIDS=()
DEMO_SOCKET_DIR=/var/run/zorvlink
DEMO_WRAPPER=/usr/lib/x86_64-linux-gnu/libnss_wrapper.so
# The demo gateway of the tunnel stage's namespaces (tests/e2e/tunnel).
DEMO_GATEWAY=10.77.0.1

demo_log() { echo "demo: $*" >&2; }

# Bounded poll of a command.
demo_wait() {  # demo_wait SECONDS CMD...
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt "$end" ] || return 1
    sleep 0.1
  done
}

demo_build() {  # demo_build ROOT BUILD
  local root=$1 build=$2
  if [ ! -x "$build/bin/zorvlink" ]; then
    demo_log "$build/bin/zorvlink is missing: running tools/bootstrap.sh"
    "$root/tools/bootstrap.sh" || return 1
  fi
  cmake --build "$build" -j "$(nproc)" --target zorvlink zorvlink_icons zorv_pkcs11_provider p11_put >/dev/null \
    || { demo_log "the build failed"; return 1; }
}

demo_install() {  # demo_install BUILD STAGE
  local build=$1 stage=$2
  rm -rf "$stage"
  cmake --install "$build" --prefix "$stage" >/dev/null || return 1
  printf '{"qetaAddrs": [{"type": 2, "fa_url": "%s"}], "usingQetaAddr": 0, "tunnelGroups": ["staff"]}\n' \
    "$DEMO_GATEWAY" >"$stage/lib/zorvlink/connection.settings.tmpl"
  DEMO_OSSL_MODULES=$(dirname "$(find "$stage" -path '*/ossl-modules/pkcs11.so' | head -1)")
}

demo_home() {  # demo_home ROOT BUILD DIR LOGIN
  local root=$1 build=$2 dir=$3 login=$4
  local certs=$build/tests/certs
  if [ ! -d "$certs/db" ]; then
    certs=$build/demo-certs
    if [ ! -d "$certs/db" ]; then
      demo_log "making the fixture certificates in $certs"
      sh "$root/tests/fixtures/certs/make_certs.sh" "$certs" "$build/tests/p11_put" "$build/lib/ossl-modules" \
        >"$build/demo-certs.log" 2>&1 || { demo_log "make_certs.sh failed: $build/demo-certs.log"; return 1; }
    fi
  fi
  local uid gid
  uid=$(id -u "$login") && gid=$(id -g "$login") || return 1
  rm -rf "$dir"
  mkdir -p "$dir/home/.pki" "$dir/run" "$dir/config/lxqt" || return 1
  cp -r "$certs/db" "$dir/home/.pki/nssdb"
  printf '%s:x:%s:%s:Demo:%s:/bin/sh\n' "$login" "$uid" "$gid" "$dir/home" >"$dir/passwd"
  printf 'demo:x:%s:\n' "$gid" >"$dir/group"
  chmod 700 "$dir/run"
  chown -R "$uid:$gid" "$dir"
  DEMO_USER=$login
  DEMO_UID=$uid
}

demo_sockets() {
  mount -t tmpfs -o mode=0755 zorvlink-demo "$DEMO_SOCKET_DIR"
}

demo_service() {  # demo_service ROOT DIR [SCENARIO]
  local root=$1 dir=$2 scenario=${3:-$1/tests/fakes/service/demo.scenario}
  DEMO_SERVICE_IN=$dir/service.in
  DEMO_JOURNAL=$dir/service.jsonl
  rm -f "$DEMO_SERVICE_IN"
  mkfifo "$DEMO_SERVICE_IN"
  /usr/bin/python3 "$root/tests/fakes/service/fake_service.py" --dir "$DEMO_SOCKET_DIR" --journal "$DEMO_JOURNAL" \
    --scenario "$scenario" <"$DEMO_SERVICE_IN" >"$dir/service.out" 2>"$dir/service.err" &
  DEMO_PIDS+=($!)
  # Held open here: the service ends when its standard input closes.
  exec {DEMO_SERVICE_FD}>"$DEMO_SERVICE_IN"
  demo_wait 10 grep -q READY "$dir/service.out" || { demo_log "the fake service did not start"; return 1; }
}

demo_service_command() { echo "$*" >&"$DEMO_SERVICE_FD"; }

demo_bus_has() {  # demo_bus_has NAME: the name has an owner on the session bus
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# The items registered with the session bus's StatusNotifierItem watcher, one a line.
demo_sni_items() {
  dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher \
    org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierWatcher \
    string:RegisteredStatusNotifierItems 2>/dev/null | sed -n 's/.*string "\(.*\)"/\1/p'
}
demo_has_sni_item() { [ -n "$(demo_sni_items)" ]; }

demo_desktop() {  # demo_desktop DIR
  local dir=$1
  local fdfile=$dir/display try xvfb
  # Another session may take the display number Xvfb picked before its socket
  # is bound (Xvfb then ends): start it again.
  for try in 1 2 3; do
    rm -f "$fdfile"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fdfile" >"$dir/xvfb.log" 2>&1 &
    xvfb=$!
    demo_wait 10 test -s "$fdfile" || { kill $xvfb 2>/dev/null; demo_log "Xvfb did not start"; return 1; }
    sleep 0.5
    kill -0 $xvfb 2>/dev/null && break
    wait $xvfb 2>/dev/null
    [ $try -lt 3 ] || { demo_log "Xvfb ended at start: $(tail -n 1 "$dir/xvfb.log")"; return 1; }
  done
  DEMO_PIDS+=($xvfb)
  export DISPLAY=:$(head -1 "$fdfile")
  openbox >"$dir/openbox.log" 2>&1 &
  DEMO_PIDS+=($!)
  cat >"$dir/config/lxqt/panel.conf" <<'EOF'
[General]
__userfile__=true

[panel1]
plugins=statusnotifier
position=Bottom
desktop=0
panelSize=32
iconSize=22

[statusnotifier]
alignment=Right
type=statusnotifier
EOF
  XDG_CONFIG_HOME=$dir/config lxqt-panel >"$dir/panel.log" 2>&1 &
  DEMO_PIDS+=($!)
  demo_wait 20 demo_bus_has org.kde.StatusNotifierWatcher \
    || { demo_log "lxqt-panel's status notifier watcher is not on the bus"; return 1; }
}

demo_client() {  # demo_client STAGE DIR ARGS...
  local stage=$1 dir=$2
  shift 2
  local run=$dir/run
  # On the user's own display the user's runtime folder stays reachable (the
  # session bus lives there).
  [ -n "${DEMO_USER_RUNTIME:-}" ] && run=$DEMO_USER_RUNTIME
  local env=(HOME="$dir/home" XDG_RUNTIME_DIR="$run" OPENSSL_MODULES="$DEMO_OSSL_MODULES"
             LD_PRELOAD="$DEMO_WRAPPER" NSS_WRAPPER_PASSWD="$dir/passwd" NSS_WRAPPER_GROUP="$dir/group"
             DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" PATH="$PATH"
             LANG="${LANG:-C.UTF-8}" ${DEMO_CLIENT_ENV[@]+"${DEMO_CLIENT_ENV[@]}"})
  if [ "$(id -u)" -eq 0 ] && [ "$DEMO_UID" -ne 0 ]; then
    setpriv --reuid="$DEMO_UID" --regid="$(id -g "$DEMO_USER")" --init-groups \
      env -i "${env[@]}" "${DEMO_PROGRAM:-$stage/bin/zorvlink}" "$@" >"$dir/client.out" 2>"$dir/client.err" &
  else
    env -i "${env[@]}" "${DEMO_PROGRAM:-$stage/bin/zorvlink}" "$@" >"$dir/client.out" 2>"$dir/client.err" &
  fi
  DEMO_CLIENT_PID=$!
  DEMO_PIDS+=($DEMO_CLIENT_PID)
}

demo_stop() {
  local i pid
  [ -n "${DEMO_SERVICE_FD:-}" ] && exec {DEMO_SERVICE_FD}>&- && DEMO_SERVICE_FD=
  for ((i = ${#DEMO_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${DEMO_PIDS[i]}" 2>/dev/null
  done
  for pid in "${DEMO_PIDS[@]}"; do
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  DEMO_PIDS=()
}
