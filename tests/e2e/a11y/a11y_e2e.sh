#!/usr/bin/env bash
# The installed client as a screen reader meets it: its windows read and driven
# over the AT-SPI bus with pyatspi (tests/e2e/a11y/atspi_client.py), on the
# desktop stage's set-up (tools/desktop_session.sh: Xvfb, openbox, lxqt-panel,
# a session bus, the demo service) with the accessibility bus started by
# at-spi2-core's launcher and Qt's Linux accessibility on.
#
#   a11y_e2e.sh BUILD_DIR
#
# Each window's elements are compared, in Russian and in English, with the
# table written for it in a11y_tables.py; each window's tree is printed to
# BUILD_DIR/a11y/<window>-<lang>.txt for review. Every check prints a PASS or
# FAIL line; a NOTE line names a recorded difference of Qt 6.4's bridge met on
# the way (it passes). The exit status is 1 when a check failed, 77 (with a
# "SKIP: reason" line) without root, which the private mount namespace over
# the service's socket folder needs.
#
# The rating popup, which the client never shows (nothing opens it), has its
# table written and printed as PENDING rows (never counted as passing).
# ZORV_A11Y_ROWS (comma-separated), when set, runs only the rounds it names:
# prompts (the tray menu, the second-factor window's code and password modes,
# the push popup), token, main, main_push, main_message_box, settings.
# Unless it is set, the rounds run in groups at once, each in a session of its
# own: ZORV_A11Y_SESSIONS of them (1, 2 or 3; by default 3 with four cores or
# more, else 1). The output keeps the rounds' order either way.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?usage: a11y_e2e.sh BUILD_DIR}" && pwd)
# shellcheck source=tools/desktop_session.sh
. "$root/tools/desktop_session.sh"

skip() {
  echo "SKIP: $1"
  exit 77
}

rows=${ZORV_A11Y_ROWS-}
row_on() { [[ ",$rows," == *",$1,"* ]]; }

# ---------------------------------------------------------------- outside
if [ "${2:-}" != --inner ]; then
  [ -x "$build/bin/zorvlink" ] || { echo "FAIL: $build/bin/zorvlink is not built"; exit 1; }
  [ "$(id -u)" -eq 0 ] || skip "not root: the service's socket folder needs a private mount namespace"
  unshare --mount --propagation private true 2>/dev/null || skip "unshare --mount fails"
  tmp=$(mktemp -d /tmp/zorv-a11y.XXXXXX)
  made_dir=0
  if [ ! -d "$DEMO_SOCKET_DIR" ]; then
    mkdir -p "$DEMO_SOCKET_DIR" && made_dir=1
  fi
  # A file of ours under the folder while we run: a desktop run beside this
  # one that removes the folder when it ends would detach our tmpfs from it.
  hold=$DEMO_SOCKET_DIR/.a11y-$$
  : >"$hold"
  start=$SECONDS
  rc=1
  # Every round runs in a fresh client of its own, so the rounds can run in
  # groups, each group in a session of its own (Xvfb, bus, service, client),
  # with as many sessions at once as ZORV_A11Y_SESSIONS (by default 3 with four
  # cores or more, else 1). A group holds rounds next to each other in the
  # order above (the prompts and the token rounds together: the secrets they
  # set are counted once), and their lines show in that order: the first
  # group's as they come, each next group's once the one before has shown.
  sessions=${ZORV_A11Y_SESSIONS:-$([ "$(nproc)" -ge 4 ] && echo 3 || echo 1)}
  if [ -n "$rows" ] || [ "$sessions" -le 1 ]; then
    groups=("$rows")
  elif [ "$sessions" -eq 2 ]; then
    groups=("prompts,token,main_push" "main,main_message_box,settings")
  else
    groups=("prompts,token" "main,main_push" "main_message_box,settings")
  fi
  rm -rf "$build/a11y"
  mkdir -p "$build/a11y"
  run_group() {  # run_group INDEX: the group's session; its counts in $tmp/gINDEX/counts
    local i=$1
    ZORV_A11Y_TMP=$tmp/g$i ZORV_A11Y_STAGE=$tmp/stage ZORV_A11Y_ROWS=${groups[i - 1]} \
      ZORV_A11Y_PART="$i ${#groups[@]}" unshare --mount --propagation private -- \
      dbus-run-session -- bash "$0" "$build" --inner
  }
  group_pids=()
  stop_groups() { local p; for p in ${group_pids[@]+"${group_pids[@]}"}; do kill -TERM -- "-$p" 2>/dev/null; done; }
  # The exit status of a group once it has ended (a trapped signal ends a wait
  # early); stopped, once its session has cleaned up (its Xvfb, service, client).
  wait_group() {  # wait_group PID
    local s
    while :; do
      wait "$1"
      s=$?
      kill -0 "$1" 2>/dev/null || break
    done
    if [ $stopping -eq 1 ]; then
      for _ in $(seq 100); do
        kill -0 -- "-$1" 2>/dev/null || break
        sleep 0.1
      done
    fi
    return $s
  }
  stopping=0
  trap 'stopping=1; stop_groups' INT TERM
  made=0
  if demo_install "$build" "$tmp/stage" >"$tmp/install.log" 2>&1; then
    made=1
    for i in $(seq ${#groups[@]}); do
      mkdir -p "$tmp/g$i"
      demo_home "$root" "$build" "$tmp/g$i/demo" root || { made=0; break; }
    done
  fi
  if [ $made -eq 1 ]; then
    # each group in a process group of its own, ended by an interrupt or a
    # TERM of this script; the first with its output on ours
    set -m
    run_group 1 &
    group_pids+=($!)
    for i in $(seq 2 ${#groups[@]}); do
      (run_group "$i" >"$tmp/g$i/out.log" 2>&1; echo $? >"$tmp/g$i/rc") &
      group_pids+=($!)
    done
    set +m
    wait_group "${group_pids[0]}"
    rc=$?
    for i in $(seq 2 ${#groups[@]}); do
      wait_group "${group_pids[i - 1]}"
      cat "$tmp/g$i/out.log"
      [ "$(cat "$tmp/g$i/rc" 2>/dev/null)" = 0 ] || rc=1
    done
    if [ ${#groups[@]} -gt 1 ]; then
      passed=0
      failed=0
      for i in $(seq ${#groups[@]}); do
        read -r p f 2>/dev/null <"$tmp/g$i/counts" || { p=0; f=1; }  # a group that never finished
        passed=$((passed + p))
        failed=$((failed + f))
      done
      echo "a11y: $passed passed, $failed failed (${#groups[@]} sessions)"
    fi
  else
    echo "FAIL: the install and the demo home ($tmp/install.log)"
  fi
  trap - INT TERM
  rm -f "$hold"
  [ $made_dir -eq 1 ] && rmdir "$DEMO_SOCKET_DIR" 2>/dev/null
  if [ -n "${ZORV_A11Y_KEEP:-}" ]; then
    echo "a11y: kept $tmp"
  else
    rm -rf "$tmp"
  fi
  echo "a11y: exit status $rc, $((SECONDS - start)) s"
  exit $rc
fi

# ---------------------------------------------------------------- inside
tmp=$ZORV_A11Y_TMP
stage=$ZORV_A11Y_STAGE
demo=$tmp/demo
trees=$build/a11y  # emptied by the outside part, shared by every group
mkdir -p "$trees"
# This session's group: its place among the groups ("1 1": the only one). The
# first checks the set-up aloud, the last prints the pending rows.
read -r part part_of <<<"${ZORV_A11Y_PART:-1 1}"
DEMO_OSSL_MODULES=$(dirname "$(find "$stage" -path '*/ossl-modules/pkcs11.so' | head -1)")
DEMO_USER=root
DEMO_UID=0
passed=0
failed=0
typed=()   # every secret given to a window: none may show in any accessible text

. "$here/../check_result.sh"
at() { /usr/bin/python3 "$here/atspi_client.py" "$@"; }

finish() {
  trap - EXIT INT TERM
  demo_stop
  if [ "$part_of" -gt 1 ]; then
    echo "a11y: rounds ${rows}: $passed passed, $failed failed"
  else
    echo "a11y: $passed passed, $failed failed"
  fi
  echo "$passed $failed" >"$tmp/counts"
  [ $failed -eq 0 ] && exit 0
  exit 1
}
trap finish EXIT
trap 'echo interrupted; exit 130' INT
trap 'echo terminated; exit 143' TERM

# A table's comparison: its PASS/FAIL lines count with this script's own.
# Shows a check's output and counts its PASS and FAIL lines.
tally() {  # tally OUTPUT
  printf '%s\n' "$1"
  passed=$((passed + $(grep -c '^PASS: ' <<<"$1")))
  failed=$((failed + $(grep -c '^FAIL: ' <<<"$1")))
}
table() {  # table APP TITLE TABLE LANG [FILE]: FILE, the tree compared, for review
  local out
  out=$(at check "$@" 2>&1)
  tally "$out"
  grep -q '^no window' <<<"$out" && result "$4: the window \"$2\" is on the bus" 1
}

# The tree of a window for review, and its table.
window_table() {  # window_table TITLE TABLE LANG [APP]
  local app=${4:-zorvlink}
  table "$app" "$1" "$2" "$3" "$trees/$2-$3.txt"
}

. "$here/../service_journal.sh"

# ---- the tray menu (lxqt-panel's menu of the client's item)
panel_menu_open() { /usr/bin/python3 "$here/../desktop/x_desktop.py" windows lxqt-panel | awk -v py="$panel_y" '$3 != py { f=1 } END { exit !f }'; }
panel_geometry() { /usr/bin/python3 "$here/../desktop/x_desktop.py" windows lxqt-panel | awk '$5 < 100 { print $2, $3, $4, $5; exit }'; }
icon_box=""
find_icon() {
  local before=$tmp/panel-before.raw after=$tmp/panel-after.raw
  for _ in $(seq 50); do
    /usr/bin/python3 "$here/../desktop/x_desktop.py" snap "$panel_x" "$panel_y" "$panel_w" "$panel_h" "$after"
    icon_box=$(/usr/bin/python3 "$here/../desktop/x_desktop.py" changed "$before" "$after" "$panel_w")
    [ -n "$icon_box" ] && break
    sleep 0.1
  done
  read -r bx by bw bh <<<"${icon_box:-0 0 0 0}"
  icon_x=$((panel_x + bx + bw / 2))
  icon_y=$((panel_y + by + bh / 2))
}
open_tray_menu() {
  xdotool mousemove "$icon_x" "$icon_y" click 3
  demo_wait 5 panel_menu_open
}
# Chooses a row of the tray menu as a screen reader user does: the menu opened,
# the row found over AT-SPI by its name and pressed through its action. The
# menu is rebuilt while it changes (a connection's elapsed time): tried again
# for a while.
menu_choose() {  # menu_choose NAME...
  local end=$((SECONDS + 20))
  while :; do
    if open_tray_menu && at menu-act lxqt-panel "$@" >"$tmp/menu-act.out" 2>&1; then
      # a row pressed through its action may leave the menu (and its keyboard
      # grab) open: closed as a user would
      sleep 0.3
      panel_menu_open && xdotool key Escape
      return 0
    fi
    xdotool key Escape
    [ $SECONDS -lt "$end" ] || { cat "$tmp/menu-act.out"; return 1; }
    sleep 1
  done
}

# Starts the client (inteface.conf: langID 0 Russian, 1 English; light).
start_client() {  # start_client LANG ARGS...
  local lang=$1
  shift
  mkdir -p "$demo/home/.zorvlink"
  printf '{"currentSchema": 1, "langID": %d}\n' "$lang" >"$demo/home/.zorvlink/inteface.conf"
  demo_client "$stage" "$demo" "$@"
  demo_wait 20 demo_has_sni_item || return 1
  [ -n "$icon_box" ] || find_icon
}
stop_client() {  # Exit in the tray menu
  menu_choose Выход Exit
  for _ in $(seq 100); do
    kill -0 "$DEMO_CLIENT_PID" 2>/dev/null || break
    sleep 0.1
  done
  ! kill -0 "$DEMO_CLIENT_PID" 2>/dev/null && demo_wait 10 gone_sni
}
# The client ended by a signal: each connected round ends here, so that the
# next mode starts from a fresh client that is not connected.
end_client() {
  kill "$DEMO_CLIENT_PID" 2>/dev/null
  for _ in $(seq 100); do
    kill -0 "$DEMO_CLIENT_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$DEMO_CLIENT_PID" 2>/dev/null
  wait "$DEMO_CLIENT_PID" 2>/dev/null
  demo_wait 10 gone_sni
}
gone_sni() { ! demo_has_sni_item; }

# ------------------------------------------------------------- the desktop
# Qt's Linux accessibility is on in every Qt program here (the client, the panel).
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
DEMO_CLIENT_ENV=(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1)
demo_sockets || { result "a tmpfs on $DEMO_SOCKET_DIR" 1; exit 1; }
demo_service "$root" "$demo" || { result "the fake service starts" 1; exit 1; }
certs=$build/tests/certs
[ -f "$certs/gw.pem" ] || certs=$build/demo-certs
demo_service_command "set pki_dir $certs"
demo_desktop "$demo" || { result "Xvfb, openbox and lxqt-panel start" 1; exit 1; }
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$demo/atspi.log" 2>&1 &
DEMO_PIDS+=($!)
demo_wait 10 demo_bus_has org.a11y.Bus
launched=$?
# the same set-up in every group: its PASS line once, a FAIL in any group
if [ "$part" -eq 1 ] || [ $launched -ne 0 ]; then
  result "at-spi2-core's launcher puts the accessibility bus on the session bus (org.a11y.Bus)" $launched
fi

shown_panel() { [ -n "$(panel_geometry)" ]; }
demo_wait 10 shown_panel
read -r panel_x panel_y panel_w panel_h <<<"$(panel_geometry)"
sleep 1
/usr/bin/python3 "$here/../desktop/x_desktop.py" snap "$panel_x" "$panel_y" "$panel_w" "$panel_h" "$tmp/panel-before.raw"

if [ -n "${ZORV_A11Y_EXPLORE:-}" ]; then
  start_client 0 visible
  find_icon
  echo "DISPLAY=$DISPLAY DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS ICON='$icon_x $icon_y' SVC=$DEMO_SERVICE_IN DEMO=$demo" >"$ZORV_A11Y_EXPLORE"
  sleep 100000
fi

sf_title() { [ "$1" -eq 1 ] && echo "Sign-in confirmation" || echo "Подтверждение входа"; }
lang_name() { [ "$1" -eq 1 ] && echo en || echo ru; }
is_connected='d.get("code") == 64 and d.get("Ret2") == 100'

# Connect from the tray menu, answered with a second factor of this auth type.
connect_to_prompt() {  # connect_to_prompt LANG AUTH-TYPE
  demo_service_command "second_factor $2"
  menu_choose Подключить Connect
  at wait zorvlink "$(sf_title "$1")" 20
}
secret_absent() {  # secret_absent WHAT SECRET
  local hits
  hits=$(at secret "$2")
  [ -z "$hits" ]
  result "$1: \"$2\" is in no accessible name, description, value or text of any application" $? "$hits"
}

# ---- one language: the tray menu, the prompt in its code and password modes,
# the push popup
language_round() {  # language_round LANG
  local lang=$1 ln
  ln=$(lang_name "$lang")
  start_client "$lang" || { result "$ln: the client starts in the tray" 1; return; }

  # the tray menu, as the panel shows it
  if open_tray_menu; then
    sleep 0.5
    window_table menu tray-menu "$ln" lxqt-panel
    xdotool key Escape
  else
    result "$ln: a right click on the icon opens the tray menu" 1
  fi

  # one-time code: the code set through the editable text interface is the answer
  local sf
  sf=$(sf_title "$lang")
  demo_service_command "radius_accept 246810"
  if connect_to_prompt "$lang" 0x300; then
    window_table "$sf" second-factor-otp "$ln"
    [ "$(at focused zorvlink "$sf")" = "text|" ]
    result "$ln: the code input's hidden field has the keyboard focus when the prompt opens" $? "$(at focused zorvlink "$sf")"
    at key Escape
    sleep 0.5
    at wait zorvlink "$sf" 1
    result "$ln: Escape through the keyboard interface leaves the prompt open (the view swallows it)" $?
    local n
    local first='d.get("code") == 37 and d.get("secret") == "135791"'
    n=$(journal_count "$first")
    at set-text zorvlink "$sf" 0 135791
    journal_grows 10 "$first" "$n"
    result "$ln: a code set through the editable text interface reaches the service (37 with it)" $?
    sleep 1
    # refused: the error line shows, the code input is empty again and keeps the focus
    table zorvlink "$sf" "second-factor-otp::*" "$ln" "$trees/second-factor-otp-error-$ln.txt"
    n=$(journal_count "$is_connected")
    at set-text zorvlink "$sf" 0 246810
    journal_grows 20 "$is_connected" "$n"
    result "$ln: the next code, set the same way, connects" $?
    at gone zorvlink "$sf" 10
    result "$ln: the prompt leaves the bus once accepted" $?
    # connected: the panel's menu of the item gains the connection-time row
    # and offers Disconnect
    if open_tray_menu; then
      window_table menu tray-menu-connected "$ln" lxqt-panel
      xdotool key Escape
    else
      result "$ln: a right click on the icon opens the tray menu (connected)" 1
    fi
  else
    result "$ln: Connect opens the second-factor prompt on the bus (one-time code)" 1 "$(tail -3 "$demo/client.err")"
  fi
  end_client
  start_client "$lang" || { result "$ln: the client starts again" 1; return; }

  # password: set through the editable text interface, Return through the
  # keyboard interface (the Continue button has no action of its own)
  local password=Zv-pass-$lang$RANDOM
  typed+=("$password")
  demo_service_command "radius_accept $password"
  if connect_to_prompt "$lang" 0x500; then
    window_table "$sf" second-factor-domain "$ln"
    [ "$(at focused zorvlink "$sf")" = "text|" ]
    result "$ln: the password field has the keyboard focus when the prompt opens" $? "$(at focused zorvlink "$sf")"
    at set-text zorvlink "$sf" 0 "$password"
    sleep 0.5
    table zorvlink "$sf" second-factor-domain "$ln" "$trees/second-factor-domain-typed-$ln.txt"
    secret_absent "$ln: the password set in the masked field" "$password"
    n=$(journal_count "$is_connected")
    # keys go to the window with the X focus: the prompt's, as the user left it
    xdotool search --onlyvisible --name "^$sf\$" windowactivate --sync 2>/dev/null
    at key Return
    journal_grows 20 "$is_connected" "$n" && journal_has "d.get(\"code\") == 37 and d.get(\"secret\") == \"$password\""
    result "$ln: Return through the keyboard interface submits the password: the service has it and connects" $?
  else
    result "$ln: Connect opens the second-factor prompt on the bus (password)" 1 "$(tail -3 "$demo/client.err")"
  fi
  demo_service_command "second_factor 0x300"
  end_client
  start_client "$lang" || { result "$ln: the client starts again" 1; return; }

  # the push popup; then Exit, chosen over AT-SPI
  push_popup "$lang"
  stop_client
  result "$ln: Exit, chosen in the tray menu over AT-SPI, ends the client" $?
  end_client
}

# Connect held, the gateway's push: the popup on the bus.
push_popup() {  # push_popup LANG
  local lang=$1 ln title
  ln=$(lang_name "$lang")
  title="Подтвердите вход"
  [ "$lang" -eq 1 ] && title="Confirm login"
  local connects checks
  connects=$(journal_count "$push_is_connect")
  checks=$(journal_count "$push_is_check")
  push_hold
  menu_choose Подключить Connect
  push_send "$connects" "$checks"
  if at wait zorvlink "$title" 20; then
    sleep 1
    window_table "$title" push "$ln"
    at key Escape
    sleep 0.5
    at wait zorvlink "$title" 1
    result "$ln: Escape through the keyboard interface leaves the push popup open" $?
    at act zorvlink "$title" "push button" "$( [ "$lang" -eq 1 ] && echo Close || echo Закрыть)" Press
    at gone zorvlink "$title" 10
    result "$ln: the close button's Press action through AT-SPI closes the push popup" $?
  else
    result "$ln: a scripted push shows the popup \"$title\" on the bus" 1 "$(tail -3 "$demo/client.err")"
  fi
  demo_service_command "release 3"
  sleep 1
}

if [ -z "$rows" ] || row_on prompts; then
  language_round 0
  language_round 1
fi

# ---- the token mode: PIN and code in one input; the PIN never shows
token_round() {  # token_round LANG
  local lang=$1 ln sf
  ln=$(lang_name "$lang")
  sf=$(sf_title "$lang")
  local pin=$((4000 + RANDOM % 5000)) code=246810
  typed+=("$pin")
  demo_service_command "radius_accept $pin$code"
  start_client "$lang" || { result "$ln: the client starts in the tray" 1; return; }
  if connect_to_prompt "$lang" 0x300; then
    window_table "$sf" second-factor-hwotp "$ln"
    # the PIN and the first code digit: no answer yet (ten characters submit)
    at set-text zorvlink "$sf" 0 "${pin}2"
    sleep 0.5
    table zorvlink "$sf" "second-factor-hwotp:${pin}2" "$ln" "$trees/second-factor-hwotp-typed-$ln.txt"
    secret_absent "$ln: the token PIN in the code input" "$pin"
    local n
    n=$(journal_count "$is_connected")
    at set-text zorvlink "$sf" 0 "$pin$code"
    journal_grows 20 "$is_connected" "$n"
    result "$ln: PIN and code set through the editable text interface reach the service and connect" $?
  else
    result "$ln: Connect opens the second-factor prompt on the bus (token)" 1 "$(tail -3 "$demo/client.err")"
  fi
  end_client
}
# The profiles of the demo home ask for a hardware token (type_ext 2), as the
# settings window's "Токен" option stores it, for these rounds only.
if [ -z "$rows" ] || row_on token; then
  cfg=$demo/home/.zorvlink/cfg.ini
  [ -f "$cfg" ] || { start_client 0 && end_client; }
  cp "$cfg" "$tmp/cfg.ini.before-token"
  sed -i 's/"type_ext": [0-9]*/"type_ext": 2/' "$cfg"
  token_round 0
  token_round 1
  cp "$tmp/cfg.ini.before-token" "$cfg"
fi

# ---- the main window, opened from the tray menu
main_title=Зорвлинк  # the same in English
tr_() { [ "$1" -eq 1 ] && echo "$3" || echo "$2"; }  # tr_ LANG RUSSIAN ENGLISH

# Open in the tray menu: the main window on the bus, with the X focus (keys from the
# registry's keyboard interface go to the focused X window).
open_main() {  # open_main LANG
  menu_choose Открыть Open && at wait zorvlink "$main_title" 10 || return 1
  xdotool search --onlyvisible --name "^$main_title\$" windowactivate --sync >/dev/null 2>&1
  sleep 0.5
}
tab_check() {  # tab_check TITLE TABLE LANG
  local out
  out=$(at tab zorvlink "$@" 2>&1)
  tally "$out"
  grep -q '^PASS: \|^FAIL: ' <<<"$out" || result "$3: Tab through the window \"$1\" ($2)" 1 "$out"
}
popup_table() {  # popup_table TITLE TABLE LANG OPENER...: the popup opened, compared, its tree kept
  local title=$1 name=$2 ln=$3 out
  shift 3
  out=$(at popup zorvlink "$title" "$name" "$ln" "$trees/$name-$ln.txt" "$@" 2>&1)
  tally "$out"
  grep -q '^no window' <<<"$out" && result "$ln: the window \"$title\" is on the bus" 1
}

# The main window as it opens, its keyboard road, its chooser opened through its expand
# action, and a connect through the connect button's action: the second-factor prompt over
# the window, answered through the editable text interface.
main_round() {  # main_round LANG
  local lang=$1 ln chooser connect n
  ln=$(lang_name "$lang")
  chooser=$(tr_ "$lang" "Выбранный сертификат" "Selected certificate")
  connect=$(tr_ "$lang" Подключить Connect)
  open_main "$lang" || { result "$ln: Open in the tray menu shows the main window \"$main_title\" on the bus" 1; return; }
  window_table "$main_title" main "$ln"
  tab_check "$main_title" main "$ln"

  popup_table "$main_title" main-chooser "$ln" act "combo box" "$chooser" ShowMenu
  table zorvlink "$main_title" main:expanded "$ln" "$trees/main-expanded-$ln.txt"
  at key Escape
  sleep 0.5
  [[ ",$(at states zorvlink "$main_title" "combo box" "$chooser")," == *,collapsed,* ]] && at wait zorvlink "$main_title" 1
  result "$ln: Escape through the keyboard interface closes the chooser's list (the box collapsed, the window open)" $?

  demo_service_command "radius_accept 246810"
  n=$(journal_count "$push_is_connect")
  at act zorvlink "$main_title" "push button" "$connect" Press
  journal_grows 20 "$push_is_connect" "$n"
  result "$ln: the connect button's Press action starts a connect (the journal shows it)" $?
  local prompt
  prompt=$(tr_ "$lang" "Введите OTP-код" "Enter OTP code")
  if at shows zorvlink "$main_title" label "$prompt" 20; then
    sleep 0.5
    window_table "$main_title" main-second-factor "$ln"
    at key Escape
    sleep 0.5
    at shows zorvlink "$main_title" label "$prompt" 1
    result "$ln: Escape through the keyboard interface leaves the second-factor prompt over the main window" $?
    n=$(journal_count "$is_connected")
    at set-text zorvlink "$main_title" 0 246810
    journal_grows 20 "$is_connected" "$n"
    result "$ln: the code set through the editable text interface of the prompt over the main window connects" $?
    if at hides zorvlink "$main_title" label "$prompt" 10 &&
      at shows zorvlink "$main_title" "push button" "$(tr_ "$lang" Отключить Disconnect)" 10; then
      sleep 1.5
      table zorvlink "$main_title" main:connected "$ln" "$trees/main-connected-$ln.txt"
    else
      result "$ln: connected, the prompt leaves and the connect button reads Disconnect" 1
    fi
  else
    result "$ln: the connect shows the second-factor prompt over the main window" 1 "$(tail -3 "$demo/client.err")"
  fi
}

# A connect through the connect button's action, answered by the gateway's push: the push
# prompt over the main window; its close button's action dismisses it.
main_push_round() {  # main_push_round LANG
  local lang=$1 ln title connects checks
  ln=$(lang_name "$lang")
  title=$(tr_ "$lang" "Подтвердите вход" "Confirm login")
  open_main "$lang" || { result "$ln: Open in the tray menu shows the main window" 1; return; }
  connects=$(journal_count "$push_is_connect")
  checks=$(journal_count "$push_is_check")
  push_hold
  at act zorvlink "$main_title" "push button" "$(tr_ "$lang" Подключить Connect)" Press
  push_send "$connects" "$checks"
  if at shows zorvlink "$main_title" label "$title" 20; then
    sleep 1
    window_table "$main_title" main-push "$ln"
    at key Escape
    sleep 0.5
    at shows zorvlink "$main_title" label "$title" 1
    result "$ln: Escape through the keyboard interface leaves the push prompt over the main window" $?
    at act zorvlink "$main_title" "push button" "$(tr_ "$lang" Закрыть Close)" Press
    at hides zorvlink "$main_title" label "$title" 10
    result "$ln: the push prompt's close button, pressed through its action, takes the prompt off the main window" $?
  else
    result "$ln: a scripted push shows its prompt over the main window" 1 "$(tail -3 "$demo/client.err")"
  fi
  demo_service_command "release 3"
  sleep 1
}

# A refused connect: the error box over the main window, its keyboard road (Tab inside
# the box only), Escape closing it.
main_message_box_round() {  # main_message_box_round LANG
  local lang=$1 ln copy
  ln=$(lang_name "$lang")
  copy=$(tr_ "$lang" Скопировать Copy)
  open_main "$lang" || { result "$ln: Open in the tray menu shows the main window" 1; return; }
  demo_service_command "second_factor off"
  demo_service_command "connect_plan 9:5:10"
  at act zorvlink "$main_title" "push button" "$(tr_ "$lang" Подключить Connect)" Press
  if at shows zorvlink "$main_title" "push button" "$copy" 20; then
    sleep 1
    window_table "$main_title" main-message-box "$ln"
    tab_check "$main_title" main-message-box "$ln"
    at key Escape
    at hides zorvlink "$main_title" "push button" "$copy" 5 && at wait zorvlink "$main_title" 1
    result "$ln: Escape through the keyboard interface closes the message box, the window stays" $?
  else
    result "$ln: a refused connect shows the error box over the main window" 1 "$(tail -3 "$demo/client.err")"
  fi
  demo_service_command "second_factor 0x300"
}

# The settings window from the tray menu, its Tab road and each select's popup opened from
# the keyboard (a closed box takes Tab; Return opens its list; Escape hands the focus back).
settings_round() {  # settings_round LANG
  local lang=$1 ln title
  ln=$(lang_name "$lang")
  title=$(tr_ "$lang" Настройки Settings)
  menu_choose Настройки Settings
  if at wait zorvlink "$title" 10; then
    xdotool search --onlyvisible --name "^$title\$" windowactivate --sync >/dev/null 2>&1
    sleep 0.5
    window_table "$title" settings "$ln"
    tab_check "$title" settings "$ln"
    # the focus is on the minimise button: two Tabs to the certificate box, one to each next
    popup_table "$title" settings-popup-certificate "$ln" keys Tab Tab Return
    at key Escape
    sleep 0.3
    local which
    for which in server-address tunnel-group language; do
      popup_table "$title" "settings-popup-$which" "$ln" keys Tab Return
      at key Escape
      sleep 0.3
    done
    at key Escape
    at gone zorvlink "$title" 5
    result "$ln: Escape through the keyboard interface closes the settings window" $?
  else
    result "$ln: Settings in the tray menu shows \"$title\" on the bus" 1
  fi
}

# Each round in a fresh client, in both languages; ZORV_A11Y_ROWS (comma-separated), when
# set, runs only the rounds it names. The rating popup is never shown by the client
# (nothing opens it): its table stays pending.
for w in main main_push main_message_box settings; do
  for lang in 0 1; do
    ln=$(lang_name "$lang")
    [ -z "$rows" ] || row_on "$w" || continue
    start_client "$lang" || { result "$ln: the client starts in the tray" 1; continue; }
    "${w}_round" "$lang"
    end_client
  done
done
if [ "$part" -eq "$part_of" ]; then
  for lang in 0 1; do
    at pending rating "$(lang_name "$lang")"
  done
fi

# ---- nothing a user typed as a secret reaches the tree (checked as each was set)
if [ -z "$rows" ] || row_on prompts || row_on token; then
  [ ${#typed[@]} -gt 0 ]
  result "secrets set: ${#typed[@]} (passwords and token PINs), each checked against every accessible text" $?
fi
