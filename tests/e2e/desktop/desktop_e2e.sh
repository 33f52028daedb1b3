#!/usr/bin/env bash
# The installed client on the demo service, driven by real X input on an Xvfb
# of its own with openbox and lxqt-panel (its status notifier plugin only),
# and checked from outside: the session bus, the screen's pixels, the
# service's journal, the client's files and streams. The set-up is
# tools/run.sh's (tools/desktop_session.sh).
#
#   desktop_e2e.sh BUILD_DIR
#
# Every check prints a PASS or FAIL line; the exit status is 1 when one
# failed, 77 (with a "SKIP: reason" line) without root, which the private
# mount namespace over the service's socket folder needs. Screenshots go to
# BUILD_DIR/screenshots/desktop-*.png. Then tools/run.sh runs end to end with a
# typed code (run_sh_e2e.sh; its screenshots are run-*.png).
#
# The run's folder is made under TMPDIR (else /tmp); with ZORV_DESKTOP_KEEP set
# it is kept (the install, the demo home with the client's and the service's
# logs and the service's journal, demo/service.jsonl) and named at the end.
#
# Checks that need windows not built yet are written below and switched on by
# ZORV_DESKTOP_ROWS (comma-separated): second_factor, main, settings, resolver
# (a gateway stored as a name whose name server keeps quiet); the second-factor,
# main and settings windows are built, so their rows run unless the list is
# given.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?usage: desktop_e2e.sh BUILD_DIR}" && pwd)
# shellcheck source=tools/desktop_session.sh
. "$root/tools/desktop_session.sh"
xd() { /usr/bin/python3 "$here/x_desktop.py" "$@"; }

skip() {
  echo "SKIP: $1"
  exit 77
}

rows=${ZORV_DESKTOP_ROWS-second_factor,main,settings,resolver}
row_on() { [[ ",$rows," == *",$1,"* ]]; }

# ---------------------------------------------------------------- outside
if [ "${2:-}" != --inner ]; then
  [ -x "$build/bin/zorvlink" ] || { echo "FAIL: $build/bin/zorvlink is not built"; exit 1; }
  [ "$(id -u)" -eq 0 ] || skip "not root: the service's socket folder needs a private mount namespace"
  unshare --mount --propagation private true 2>/dev/null || skip "unshare --mount fails"
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/zorv-desktop.XXXXXX")
  made_dir=0
  if [ ! -d "$DEMO_SOCKET_DIR" ]; then
    mkdir -p "$DEMO_SOCKET_DIR" && made_dir=1
  fi
  # A file of ours under the folder while we run (tools/run.sh's run below
  # included): an a11y run beside this one that removes the folder when it
  # ends would detach our tmpfs from it.
  hold=$DEMO_SOCKET_DIR/.desktop-$$
  : >"$hold"
  start=$SECONDS
  fail=0
  demo_install "$build" "$tmp/stage" >"$tmp/install.log" 2>&1 || { echo "FAIL: cmake --install"; fail=1; }
  if [ $fail -eq 0 ]; then
    for f in bin/zorvlink lib/zorvlink/zorvlink lib/zorvlink/zorv.settings.conf lib/zorvlink/connection.settings.tmpl \
             lib/zorvlink/zorv_errors.json lib/zorvlink/cfg.ini share/applications/zorvlink.desktop \
             share/icons/hicolor/48x48/apps/zorvlink.png share/icons/hicolor/scalable/apps/zorvlink.svg; do
      [ -e "$tmp/stage/$f" ] || { echo "FAIL: the install holds $f"; fail=1; }
    done
    [ -L "$tmp/stage/bin/zorvlink" ] && [ "$(readlink -f "$tmp/stage/bin/zorvlink")" = "$tmp/stage/lib/zorvlink/zorvlink" ] \
      || { echo "FAIL: bin/zorvlink links to lib/zorvlink/zorvlink"; fail=1; }
    find "$tmp/stage" -path '*/ossl-modules/pkcs11.so' | grep -q . || { echo "FAIL: the install holds ossl-modules/pkcs11.so"; fail=1; }
    [ $fail -eq 0 ] && echo "PASS: cmake --install lays out lib/zorvlink, bin/zorvlink, ossl-modules, the desktop file and icons"
  fi
  if [ $fail -eq 0 ]; then
    demo_home "$root" "$build" "$tmp/demo" root || { echo "FAIL: the demo home"; fail=1; }
  fi
  rc=1
  if [ $fail -eq 0 ]; then
    ZORV_DESKTOP_TMP=$tmp ZORV_DESKTOP_OUTER_MNT=$(readlink /proc/self/ns/mnt) \
      unshare --mount --propagation private -- \
      dbus-run-session -- bash "$0" "$build" --inner
    rc=$?
    # tools/run.sh itself, end to end with a typed code.
    bash "$here/run_sh_e2e.sh" "$build" || rc=1
  fi
  rm -f "$hold"
  [ $made_dir -eq 1 ] && rmdir "$DEMO_SOCKET_DIR" 2>/dev/null
  if [ -n "${ZORV_DESKTOP_KEEP:-}" ]; then
    echo "desktop: kept $tmp"
  else
    rm -rf "$tmp"
  fi
  [ $fail -eq 0 ] || rc=1
  echo "desktop: exit status $rc, $((SECONDS - start)) s"
  exit $rc
fi

# ---------------------------------------------------------------- inside
tmp=$ZORV_DESKTOP_TMP
stage=$tmp/stage
demo=$tmp/demo
shots=$build/screenshots
mkdir -p "$shots"
DEMO_OSSL_MODULES=$(dirname "$(find "$stage" -path '*/ossl-modules/pkcs11.so' | head -1)")
DEMO_USER=root
DEMO_UID=0
passed=0
failed=0
typed=()   # every code typed into a window: none may leave the service's socket

. "$here/../check_result.sh"
# shellcheck source=tests/e2e/desktop/x_checks.sh
. "$here/x_checks.sh"
pending() { echo "PENDING: $1 (needs $2)"; }

finish() {
  trap - EXIT INT TERM
  demo_stop
  echo "desktop: $passed passed, $failed failed"
  [ $failed -eq 0 ] && exit 0
  exit 1
}
trap finish EXIT
trap 'echo interrupted; exit 130' INT
trap 'echo terminated; exit 143' TERM

# The service's journal and its scripted push.
. "$here/../service_journal.sh"

# Disconnect in the tray menu (the first enabled row while connected, once the
# menu offers it); 0 once the service got the 6 and the client offers Connect
# again: the 6 leaves while the client is still disconnecting, and a window
# opened then shows what a connected client shows. A pick lost between two
# keys is made again, as a person would.
disconnect_from_menu() {
  local is_disconnect='r.get("dir") == "in" and d.get("code") == 6'
  local before
  before=$(journal_count "$is_disconnect")
  demo_wait 10 disconnect_offered || return 1
  for _ in 1 2 3; do
    open_tray_menu && xdotool key Down Return
    journal_grows 5 "$is_disconnect" "$before" && { demo_wait 10 connect_offered; return; }
    # Only a menu still open takes the Escape; elsewhere it would close a window.
    [ -n "$(menu_geometry)" ] && xdotool key Escape
  done
  return 1
}

# Connect in the tray menu on a gateway that wants a second factor: the
# window titled TITLE, its look, the right code typed, connected, Disconnect.
second_factor_connect() {  # second_factor_connect NAME TITLE
  local name=$1 title=$2
  local is_asked='d.get("code") == 60' is_connected='d.get("code") == 64 and d.get("Ret2") == 100'
  local asked connected
  asked=$(journal_count "$is_asked")
  connected=$(journal_count "$is_connected")
  connect_from_menu
  journal_grows 20 "$is_asked" "$asked"
  result "$name: Connect in the tray menu: the gateway asks for a second factor (60)" $? "$(menu_rows)"
  local sf=""
  demo_wait 10 shown window_titled "$title" && sf=$(window_titled "$title")
  [ -n "$sf" ]
  result "$name: the second-factor window \"$title\" opens" $?
  [ -n "$sf" ] || return
  look "$name: the second-factor window" "$sf" "desktop-second-factor-$name"
  typed+=(246810)
  xdotool type --delay 80 246810
  xdotool key Return
  journal_grows 20 "$is_connected" "$connected"
  result "$name: the typed code connects" $?
  disconnect_from_menu
  result "$name: Disconnect in the tray menu sends 6; Connect is offered again" $? "$(menu_rows)"
}

# Starts the client with these UI preferences (inteface.conf: currentSchema 1
# light, else dark; langID 0 Russian, 1 English) and finds its icon.
start_client() {  # start_client LIGHT LANG ARGS...
  local light=$1 lang=$2
  shift 2
  mkdir -p "$demo/home/.zorvlink"
  printf '{"currentSchema": %d, "langID": %d}\n' "$light" "$lang" >"$demo/home/.zorvlink/inteface.conf"
  demo_client "$stage" "$demo" "$@"
  demo_wait 20 shown demo_sni_items || return 1
  # Ready as a person sees it: the main window up when asked for, and the tray
  # menu answering the panel (a right click before that gets no menu, and an
  # Escape then would close the main window).
  if [[ " $* " == *" visible "* ]]; then
    demo_wait 20 shown window_titled "Зорвлинк" || return 1
  fi
  demo_wait 10 shown menu_rows
}

variant_name() { echo "$([ "$1" -eq 1 ] && echo light || echo dark)-$([ "$2" -eq 1 ] && echo en || echo ru)"; }

# ------------------------------------------------------------- the desktop
demo_sockets || { result "a tmpfs on $DEMO_SOCKET_DIR" 1; exit 1; }
demo_service "$root" "$demo" || { result "the fake service starts" 1; exit 1; }
certs=$build/tests/certs
[ -f "$certs/gw.pem" ] || certs=$build/demo-certs
demo_service_command "set pki_dir $certs"
demo_desktop "$demo" || { result "Xvfb, openbox and lxqt-panel start" 1; exit 1; }
result "Xvfb, openbox and lxqt-panel (status notifier watcher on the bus) start" 0

demo_wait 10 shown panel_geometry
read -r panel_x panel_y panel_w panel_h <<<"$(panel_geometry)"
[ -n "${panel_h:-}" ] || { result "lxqt-panel's window is on the screen" 1 "$(xd windows 2>&1 | tail -5)"; exit 1; }
sleep 1
xd snap "$panel_x" "$panel_y" "$panel_w" "$panel_h" "$tmp/panel-before.raw"

# ---- start: the item on the bus, the icon in the panel
start_client 1 0 visible
items=$(demo_sni_items)
[ -n "$items" ]
result "the client's StatusNotifierItem is registered with the watcher" $? "$(cat "$demo/client.err")"
icon_box=""
for _ in $(seq 50); do
  xd snap "$panel_x" "$panel_y" "$panel_w" "$panel_h" "$tmp/panel-after.raw"
  icon_box=$(xd changed "$tmp/panel-before.raw" "$tmp/panel-after.raw" "$panel_w")
  [ -n "$icon_box" ] && break
  sleep 0.1
done
[ -n "$icon_box" ]
result "the panel's pixels changed where the icon appeared (${icon_box:-none})" $?
read -r bx by bw bh <<<"${icon_box:-0 0 0 0}"
icon_x=$((panel_x + bx + bw / 2))
icon_y=$((panel_y + by + bh / 2))
import -window root "$shots/desktop-start.png"

journal_has 'r.get("kind") == "registration" and r["dir"] == "in"'
result "the client registered with the service" $?

# ---- the tray menu
open_tray_menu
result "a right click on the icon opens the tray menu" $?
menu=$(menu_geometry)
if [ -n "$menu" ]; then
  look "light-ru: the tray menu" "$menu" desktop-tray-menu-light-ru
fi
xdotool key Escape
demo_wait 5 gone menu_geometry
result "Escape closes the tray menu" $?

# ---- connect with a second factor (the second-factor window)
if row_on second_factor; then
  demo_service_command "radius_accept 246810"
  connect_from_menu
  demo_wait 20 journal_has 'd.get("code") == 60'
  result "Connect in the tray menu: the gateway asks for a second factor (60)" $? "$(menu_rows)"
  sf=""
  demo_wait 10 shown window_titled "Подтверждение входа" && sf=$(window_titled "Подтверждение входа")
  [ -n "$sf" ]
  result "the second-factor window opens" $?
  [ -n "$sf" ] && look "the second-factor window" "$sf" desktop-second-factor-light-ru
  typed+=(135791)
  xdotool type --delay 80 135791
  xdotool key Return
  demo_wait 10 journal_has 'd.get("code") == 37 and d.get("secret") == "135791"'
  result "typed digits fill the cells: the journal shows 37 with them" $?
  sleep 1
  import -window root "$shots/desktop-second-factor-error-light-ru.png"
  typed+=(246810)
  xdotool key ctrl+a BackSpace
  xdotool type --delay 80 246810
  xdotool key Return
  demo_wait 20 journal_has 'd.get("code") == 64 and d.get("Ret2") == 100'
  result "a wrong code shows the error, the next passes: connected" $?
fi
if row_on main; then
  main=$(window_titled "Зорвлинк")
  [ -n "$main" ]
  result "the main window shows" $?
  [ -n "$main" ] && look "the main window, connected" "$main" desktop-main-connected-light-ru
  read -r mx my mw mh <<<"${main:-0 0 1 1}"
  xd snap "$mx" "$my" "$mw" "$mh" "$tmp/main-before.raw"
  sleep 2
  xd snap "$mx" "$my" "$mw" "$mh" "$tmp/main-after.raw"
  [ -n "$(xd changed "$tmp/main-before.raw" "$tmp/main-after.raw" "$mw")" ]
  result "the main window's timer advances (its pixels change within 2 s)" $?
else
  pending "the main window shows the connected state with its timer advancing; its box and prompt overlays" "the main window controller"
fi
if row_on second_factor; then
  disconnect_from_menu
  result "Disconnect in the tray menu sends 6; Connect is offered again" $? "$(menu_rows)"
else
  pending "Connect in the tray menu opens the second-factor window at the tray; typed digits reach 37; a wrong code shows the error, the next connects" "the second-factor window"
fi

# ---- the settings window from the tray menu: keys, language, appearance
settings_geometry() { window_titled "$1"; }
# The mean grey (0 black, 1 white) of a screenshot, as a number with three decimals.
mean_grey() { convert "$1" -colorspace gray -format '%[fx:mean]' info: 2>/dev/null | xargs printf '%.3f'; }
open_settings() {  # open_settings TITLE: Settings in the tray menu; sets settings
  settings=""
  # Counted from the bottom (Exit, then Settings), which stay enabled whatever
  # the connection rows above them show while the state changes.
  open_tray_menu && xdotool key Up Up Return  # Settings
  demo_wait 10 shown settings_geometry "$1" && settings=$(settings_geometry "$1")
  [ -n "$settings" ]
}
# Presses one key in the settings window and tells whether its pixels changed.
key_changes_pixels() {  # key_changes_pixels KEY
  local sx sy sw sh seen=""
  read -r sx sy sw sh <<<"$settings"
  xd snap "$sx" "$sy" "$sw" "$sh" "$tmp/settings-before.raw"
  xdotool key "$1"
  for _ in $(seq 20); do
    sleep 0.1
    xd snap "$sx" "$sy" "$sw" "$sh" "$tmp/settings-after.raw"
    seen=$(xd changed "$tmp/settings-before.raw" "$tmp/settings-after.raw" "$sw")
    [ -n "$seen" ] && break
  done
  [ -n "$seen" ]
}
settings_click() {  # settings_click X Y: inside the settings window
  local sx sy sw sh
  read -r sx sy sw sh <<<"$settings"
  xdotool mousemove $((sx + $1)) $((sy + $2)) click 1
}
# The settings window's layout is fixed at 680 px wide: its language box and appearance buttons.
settings_language_box="513 352"
settings_light_button="446 433"
settings_dark_button="580 433"

if row_on settings; then
  # The disconnect above may still be under way: opened then, the window shows its notice until
  # the client is disconnected, and Tabs pressed meanwhile start on the notice instead of the form.
  demo_wait 10 connect_offered
  result "the client is disconnected before the settings window opens (the menu offers Connect)" $? "$(menu_rows)"
  open_settings "Настройки"
  result "Settings in the tray menu opens the settings window" $? "$(xd windows)"
  if [ -n "$settings" ]; then
    look "the settings window" "$settings" desktop-settings-light-ru
    # From the window's first stop: three Tabs each move the focus ring, three more reach the
    # language box; Return opens it, Down moves to English, Return chooses.
    walked=0
    for _ in 1 2 3; do key_changes_pixels Tab && walked=$((walked + 1)); done
    [ "$walked" -eq 3 ]
    result "Tab walks the settings window's controls (each of 3 presses moves the focus ring)" $? "$walked of 3"
    xdotool key --delay 100 Tab Tab Tab Return
    sleep 0.5
    xdotool key --delay 200 Down Return
    # The window as it is now: none when no window is titled "Settings".
    settings=""
    demo_wait 10 shown settings_geometry "Settings" && settings=$(settings_geometry "Settings")
    [ -n "$settings" ]
    result "English chosen by keys re-translates the open settings window (its title is \"Settings\")" $? "$(xd windows)"
    grep -q '"langID": *1' "$demo/home/.zorvlink/inteface.conf"
    result "the language is saved (inteface.conf holds langID 1)" $? "$(cat "$demo/home/.zorvlink/inteface.conf")"
    [ -n "$settings" ] && look "the settings window in English" "$settings" desktop-settings-light-en

    # Dark by a click on its button (the appearance buttons take no keyboard focus).
    settings_click $settings_dark_button
    sleep 1
    look "the settings window in dark" "$settings" desktop-settings-dark-en
    light_grey=$(mean_grey "$shots/desktop-settings-light-en.png")
    dark_grey=$(mean_grey "$shots/desktop-settings-dark-en.png")
    python3 -c "import sys; sys.exit(0 if float('$dark_grey') < 0.5 < float('$light_grey') else 1)"
    result "dark applies at once (mean grey $light_grey light, $dark_grey dark)" $?
    grep -q '"currentSchema": *0' "$demo/home/.zorvlink/inteface.conf"
    result "the appearance is saved (inteface.conf holds currentSchema 0)" $? "$(cat "$demo/home/.zorvlink/inteface.conf")"
  fi
  xdotool key Escape
  demo_wait 5 gone settings_geometry "Settings"
  result "Escape closes the settings window" $?

  # The tray menu follows the language.
  ru_menu_width=$(awk '{ print $3 }' <<<"${menu:-0 0 0 0}")
  open_tray_menu
  en_menu=$(menu_geometry)
  en_menu_width=$(awk '{ print $3 }' <<<"${en_menu:-0 0 0 0}")
  [ -n "$en_menu" ] && [ "$en_menu_width" -ne "$ru_menu_width" ]
  result "the tray menu follows the language (${ru_menu_width} px wide in Russian, ${en_menu_width} in English)" $?
  [ -n "$en_menu" ] && look "dark-en: the tray menu after the switch" "$en_menu" desktop-settings-tray-menu-dark-en
  [ -n "$en_menu" ] && xdotool key Escape
  demo_wait 5 gone menu_geometry

  # Back to light and Russian for the rows that follow; the window opens again as it was left.
  open_settings "Settings"
  result "Settings opens again, in English" $?
  if [ -n "$settings" ]; then
    settings_click $settings_light_button
    settings_click $settings_language_box
    sleep 0.5
    xdotool key --delay 200 Up Return
    demo_wait 10 shown settings_geometry "Настройки"
    result "light and Russian again (the language box by a click, Up, Return)" $?
    # The list has closed: the window has the keys again.
    xdotool key Escape
    demo_wait 5 gone settings_geometry "Настройки"
    result "Escape closes the settings window once its list has closed" $? "$(xd windows)"
  fi
else
  pending "the settings window opens, Tab walks its focusable controls, Escape closes it; English re-translates the open windows; dark applies" "the settings window controller"
fi

# ---- a scripted push shows its popup at the tray
push_popup() {  # push_popup TITLE SHOT: Connect held, the gateway's push, the popup
  local title=$1 shot=$2
  local connects checks
  connects=$(journal_count "$push_is_connect")
  checks=$(journal_count "$push_is_check")
  push_hold
  connect_from_menu
  push_send "$connects" "$checks"
  result "Connect in the tray menu sends the connect request" $? "$(menu_rows)"
  # Mapped, the popup shows nothing until it knows where the tray is: it
  # shows the push once it is drawn.
  popup=""
  demo_wait 20 titled_drawn "$title" && popup=$(window_titled "$title")
  [ -n "$popup" ]
  result "a scripted push (send_pki59 push=42) shows the popup \"$title\"" $? "$(tail -3 "$demo/client.err")"
  [ -n "$popup" ] && look "the push popup" "$popup" "$shot"
  # The held reply, let go, says the push expired and ends the attempt. The
  # tray menu changes its rows then; one opened meanwhile is rebuilt under the
  # keys and loses their pick: what comes next waits for the attempt's end.
  demo_service_command "release 3"
  demo_wait 10 connect_offered
  result "the push's expiry ends the attempt; Connect is offered again" $? "$(menu_rows)"
}

# ---- the main window's message box and prompt overlays, as its connect button
# meets them: a gateway that does not answer (the error box), one that wants a
# second factor (the prompt in the window: a connect from the window keeps its
# prompts there) and one that pushes a code to confirm (the push prompt).
# The window's layout is fixed at 440 x 484: the connect button's centre, the
# push prompt's close button, and a strip of the title bar left of its buttons,
# which nothing but an overlay's backdrop ever covers.
main_connect_button="220 296"
main_push_close="343 160"
main_strip_width=250
main_click() {  # main_click "X Y": inside the main window (mx, my)
  local x y
  read -r x y <<<"$1"
  xdotool mousemove $((mx + x)) $((my + y)) click 1
}
# Whether the title bar strip differs from (dimmed) or equals (clear) its snap in $tmp/strip-clear.raw.
strip_differs() {
  xd snap "$mx" "$my" "$main_strip_width" 32 "$tmp/strip-now.raw"
  [ -n "$(xd changed "$tmp/strip-clear.raw" "$tmp/strip-now.raw" "$main_strip_width")" ]
}
title_dimmed() { strip_differs; }
title_clear() { ! strip_differs; }
# Whether the push prompt's close button (its x on the card) is drawn where
# main_push_close clicks: the 20 x 20 box round that point shows more than
# the card's colour. A prompt not drawn yet, moved or laid out otherwise (the
# expired card is taller) shows plain card or backdrop there.
push_close_drawn() {
  local x y
  read -r x y <<<"$main_push_close"
  [ -n "$(xd marks $((mx + x - 10)) $((my + y - 10)) 20 20)" ]
}
main_window_rows() {  # main_window_rows NAME
  local name=$1 main
  # The product name is the window's title in both languages.
  main=$(window_titled "Зорвлинк")
  [ -n "$main" ]
  result "$name: the main window is open" $? "$(xd windows)"
  [ -n "$main" ] || return
  read -r mx my _ _ <<<"$main"
  demo_wait 10 connect_offered
  xd snap "$mx" "$my" "$main_strip_width" 32 "$tmp/strip-clear.raw"

  # A gateway that does not answer: stage 10, the error box over the window.
  local is_refused='r.get("dir") == "out" and d.get("code") == 3 and d.get("stage") == 10'
  local refused
  refused=$(journal_count "$is_refused")
  demo_service_command "connect_plan 10:0:10"
  main_click "$main_connect_button"
  journal_grows 20 "$is_refused" "$refused"
  result "$name: the main window's connect button sends a connect (answered: the gateway does not respond)" $?
  demo_wait 10 title_dimmed
  result "$name: the error box shows over the main window (its backdrop dims the title bar)" $?
  sleep 0.5
  look "$name: the main window with the error box" "$main" "desktop-main-error-$name"
  xdotool key Escape
  demo_wait 5 title_clear
  result "$name: Escape closes the error box" $?

  # A second factor: the prompt over the window; the typed code connects.
  local is_asked='d.get("code") == 60' is_connected='d.get("code") == 64 and d.get("Ret2") == 100'
  local asked connected
  asked=$(journal_count "$is_asked")
  connected=$(journal_count "$is_connected")
  demo_wait 10 connect_offered
  local was_clear=1
  title_clear && was_clear=0
  main_click "$main_connect_button"
  journal_grows 20 "$is_asked" "$asked"
  result "$name: the connect button: the gateway asks for a second factor (60)" $?
  demo_wait 10 title_dimmed && [ $was_clear -eq 0 ]
  result "$name: the second-factor prompt shows in the main window (nothing covered it before)" $? "$(xd windows)"
  sleep 0.5
  look "$name: the main window with the second-factor prompt" "$main" "desktop-main-second-factor-$name"
  typed+=(246810)
  xdotool type --delay 80 246810
  xdotool key Return
  journal_grows 20 "$is_connected" "$connected"
  result "$name: the code typed into the main window's prompt connects" $?
  demo_wait 5 title_clear
  result "$name: the prompt closes once connected" $?
  look "$name: the main window, connected" "$main" "desktop-main-connected-$name"
  local is_disconnect='r.get("dir") == "in" and d.get("code") == 6'
  local before
  before=$(journal_count "$is_disconnect")
  main_click "$main_connect_button"
  journal_grows 10 "$is_disconnect" "$before" && demo_wait 10 connect_offered
  result "$name: the connect button disconnects (6); Connect is offered again" $? "$(menu_rows)"

  # A push: the prompt over the window; its close button gives the attempt up.
  local connects checks
  connects=$(journal_count "$push_is_connect")
  checks=$(journal_count "$push_is_check")
  demo_wait 10 connect_offered
  was_clear=1
  title_clear && was_clear=0
  push_hold
  main_click "$main_connect_button"
  push_send "$connects" "$checks"
  result "$name: the connect button sends the connect request; the gateway pushes a code" $?
  demo_wait 10 title_dimmed && [ $was_clear -eq 0 ]
  result "$name: the push prompt shows in the main window (nothing covered it before)" $? "$(xd windows)"
  sleep 1
  look "$name: the main window with the push prompt" "$main" "desktop-main-push-$name"
  demo_wait 5 push_close_drawn
  result "$name: the push prompt's close button is drawn where it is clicked" $?
  before=$(journal_count "$is_disconnect")
  main_click "$main_push_close"
  demo_wait 5 title_clear
  result "$name: the push prompt's close button closes it" $?
  demo_service_command "release 3"
  journal_grows 10 "$is_disconnect" "$before" && demo_wait 10 connect_offered
  result "$name: closing the push prompt disconnects (6); Connect is offered again" $? "$(menu_rows)"
}

# ---- Connect through the kernel core's tunnel (tests/e2e/tunnel's set-up, as
# tools/run.sh --tunnel makes it); the gateway asks no second factor here. The
# namespaces have names of their own, so the e2e stage can run beside this one.
tunnel_nc=zdc
tunnel_ng=zdg
tunnel_row() {
  local log=$tmp/tunnel.log
  mkfifo "$tmp/tunnel.in"
  ZORV_E2E_NAMESPACES="$tunnel_nc $tunnel_ng" \
    bash "$root/tests/e2e/tunnel/tunnel_e2e.sh" "$build" --setup-only demo <"$tmp/tunnel.in" >"$log" 2>&1 &
  local tunnel_pid=$!
  local tunnel_fd
  exec {tunnel_fd}>"$tmp/tunnel.in"
  demo_wait 60 grep -qE '^(ready|SKIP|FAIL)' "$log"
  if grep -q '^SKIP: ' "$log"; then
    echo "################################################################"
    echo "#   tunnel checks SKIPPED: $(sed -n 's/^SKIP: //p' "$log")"
    echo "################################################################"
    exec {tunnel_fd}>&-
    wait $tunnel_pid
    return
  fi
  grep -q '^ready' "$log"
  result "the tunnel stage's namespaces are set up, the harness bound (--setup-only demo)" $? "$(tail -3 "$log")"
  local fifo status
  fifo=$(sed -n 's/^control //p' "$log")
  status=$(sed -n 's/^status //p' "$log")
  if [ -n "$fifo" ] && [ -n "$status" ]; then
    demo_service_command "second_factor off"
    demo_service_command "tunnel $fifo $status"
    local is_connected='d.get("code") == 64 and d.get("Ret2") == 100'
    local connected
    connected=$(journal_count "$is_connected")
    connect_from_menu
    journal_grows 40 "$is_connected" "$connected" && grep -q '^state 7$' "$status"
    result "Connect through the tunnel: the core reaches state 7 and the client is told it is connected" $? \
      "$(tail -2 "$status")"
    ip netns exec $tunnel_ng tcpdump -i tapN -n -U -w "$tmp/tapN.pcap" >"$tmp/tcpdump.log" 2>&1 &
    local capture=$!
    demo_wait 10 grep -q 'listening on' "$tmp/tcpdump.log"
    ip netns exec $tunnel_nc ping -c 5 -i 0.3 -W 2 192.168.77.1 >"$tmp/ping.log" 2>&1
    result "a ping from $tunnel_nc crosses the tunnel" $? "$(tail -2 "$tmp/ping.log")"
    sleep 0.5
    kill -INT $capture 2>/dev/null
    wait $capture 2>/dev/null
    local total other
    total=$(tcpdump -r "$tmp/tapN.pcap" -n 2>/dev/null | wc -l)
    other=$(tcpdump -r "$tmp/tapN.pcap" -n 'not (arp or (udp and port 87))' 2>/dev/null | wc -l)
    [ "$total" -gt 0 ] && [ "$other" -eq 0 ]
    result "the capture on tapN holds only ARP and UDP 87 ($total packets)" $? "$other other packets"
    local states
    states=$(grep -c '^state 0$' "$status")
    disconnect_from_menu
    states_grew() { [ "$(grep -c '^state 0$' "$status")" -gt "$states" ]; }
    demo_wait 20 states_grew
    result "Disconnect: the harness's core is back in state 0" $? "$(tail -2 "$status")"
    demo_service_command "tunnel off"
    demo_service_command "second_factor 0x300"
  fi
  exec {tunnel_fd}>&-
  wait $tunnel_pid
  result "the tunnel set-up is taken down" $? "$(tail -3 "$log")"
}

row_on main && main_window_rows light-ru
tunnel_row
push_popup "Подтвердите вход" desktop-push-light-ru

# ---- Exit from the tray menu
exit_from_menu() {  # sets exit_status: the client's, or "running"
  open_tray_menu && xdotool key Up Return  # the last row: Exit
  exit_status=running
  for _ in $(seq 100); do
    kill -0 "$DEMO_CLIENT_PID" 2>/dev/null || break
    sleep 0.1
  done
  if ! kill -0 "$DEMO_CLIENT_PID" 2>/dev/null; then
    wait "$DEMO_CLIENT_PID"
    exit_status=$?
  fi
}
exit_from_menu
[ "$exit_status" = 0 ]
result "Exit in the tray menu ends the client with exit status 0" $? "status $exit_status; $(tail -3 "$demo/client.err")"
journal_has 'r.get("event") == "unregister" and r.get("clientKind") == 0'
result "the journal shows the client's unregistration (code 0, kind 0)" $?
demo_wait 10 gone demo_sni_items
result "the item leaves the bus" $?

# ---- the other appearances and languages: the tray menu, the second-factor
# window, the main window with its box and prompts, the push popup (and the
# settings window in dark Russian)
for variant in "0 0" "1 1" "0 1"; do
  read -r light lang <<<"$variant"
  name=$(variant_name "$light" "$lang")
  start_client "$light" "$lang" visible
  result "$name: the client starts in the tray" $?
  open_tray_menu
  result "$name: the tray menu opens" $?
  menu=$(menu_geometry)
  [ -n "$menu" ] && look "$name: the tray menu" "$menu" "desktop-tray-menu-$name"
  [ -n "$menu" ] && xdotool key Escape
  demo_wait 5 gone menu_geometry
  title="Подтверждение входа"
  [ "$lang" -eq 1 ] && title="Sign-in confirmation"
  row_on second_factor && second_factor_connect "$name" "$title"
  row_on main && main_window_rows "$name"
  title="Подтвердите вход"
  [ "$lang" -eq 1 ] && title="Confirm login"
  push_popup "$title" "desktop-push-$name"
  if row_on settings && [ "$name" = dark-ru ]; then
    open_settings "Настройки"
    result "$name: Settings in the tray menu opens the settings window" $? "$(xd windows)"
    [ -n "$settings" ] && look "$name: the settings window" "$settings" "desktop-settings-$name"
    xdotool key Escape
    demo_wait 5 gone settings_geometry "Настройки"
    result "$name: Escape closes the settings window" $?
  fi
  exit_from_menu
  [ "$exit_status" = 0 ]
  result "$name: Exit ends the client with exit status 0" $? "status $exit_status"
done

# ---- a gateway stored as a name whose name server never answers: the stand-in
# (tests/fakes/dns_hang) on a loopback address is the only name server of this
# namespace's resolv.conf while the road runs. While the attempt waits for the
# resolver it shows Connecting, the windows keep redrawing (the settings
# window opens and closes), and the tray menu's row cancels it; in a second
# client the stand-in refuses, the attempt ends and Connect is offered again.
resolver_row() {
  local dns_address=127.77.0.53 name=gw.hang.zorvlink.test
  local cfg=$demo/home/.zorvlink/cfg.ini dns_fd dns_pid mounted=0
  cp "$cfg" "$tmp/cfg.ini.kept" || { result "resolver: the client's cfg.ini is kept for the road" 1; return; }
  # Every profile's gateway in use: the name, not yet resolved.
  /usr/bin/python3 -c '
import json, sys
path, name = sys.argv[1], sys.argv[2]
store = json.load(open(path, encoding="utf-8"))
for profile in store.get("profiles", []):
    profile["qetaAddrs"] = [{"type": 2, "fa_url": name, "fa_ipaddr": 0}]
    profile["usingQetaAddr"] = 0
json.dump(store, open(path, "w", encoding="utf-8"))
' "$cfg" "$name"
  result "resolver: the stored profiles name their gateway $name" $?
  rm -f "$tmp/dns.in"
  mkfifo "$tmp/dns.in"
  /usr/bin/python3 "$root/tests/fakes/dns_hang/dns_hang.py" --address "$dns_address" \
    <"$tmp/dns.in" >"$tmp/dns.out" 2>"$tmp/dns.err" &
  dns_pid=$!
  DEMO_PIDS+=($dns_pid)
  exec {dns_fd}>"$tmp/dns.in"
  # The stand-in's end: its input closed, it is waited for and leaves
  # DEMO_PIDS (demo_stop would otherwise signal whatever took its pid later);
  # the client's cfg.ini back as it was.
  resolver_end() {
    local pid kept=()
    exec {dns_fd}>&-
    wait "$dns_pid" 2>/dev/null
    for pid in "${DEMO_PIDS[@]}"; do
      [ "$pid" = "$dns_pid" ] || kept+=("$pid")
    done
    DEMO_PIDS=("${kept[@]}")
    cp "$tmp/cfg.ini.kept" "$cfg"
  }
  demo_wait 10 grep -q '^READY' "$tmp/dns.out"
  result "resolver: the silent name server listens on $dns_address" $? "$(cat "$tmp/dns.err")"
  # Without it the client would ask nobody the road knows of.
  grep -q '^READY' "$tmp/dns.out" || { resolver_end; return; }
  # A resolver that asks it waits a minute before it gives up.
  printf 'nameserver %s\noptions timeout:30 attempts:2\n' "$dns_address" >"$tmp/resolv.conf"
  # Only ever over this stage's own mount namespace, never the machine's; and
  # only what was bound here is unbound at the end.
  if [ -n "${ZORV_DESKTOP_OUTER_MNT:-}" ] && [ "$(readlink /proc/self/ns/mnt)" != "$ZORV_DESKTOP_OUTER_MNT" ] \
    && mount --bind "$tmp/resolv.conf" /etc/resolv.conf; then
    mounted=1
  fi
  [ $mounted -eq 1 ]
  result "resolver: resolv.conf names only the stand-in (bound in this mount namespace)" $? \
    "outer mount namespace '${ZORV_DESKTOP_OUTER_MNT:-}', this one '$(readlink /proc/self/ns/mnt)'"
  # Without it the client would look the name up through the machine's resolver.
  [ $mounted -eq 1 ] || { resolver_end; return; }

  # Russian, in the tray: the look-up is the attempt's first stage. While the
  # name server is silent the client shows Connecting, in the tray menu (its
  # row interrupts) and in the main window, and the windows keep redrawing
  # (the settings window opens and closes); the row cancels the attempt, and
  # Connect is offered again.
  local main queries
  start_client 1 0
  result "resolver: the client starts in the tray (Russian)" $?
  connect_from_menu
  demo_wait 20 grep -q "^query $name " "$tmp/dns.out"
  result "resolver: Connect in the tray menu asks the name server for $name" $? "$(cat "$tmp/dns.out")"
  demo_wait 10 connecting_offered
  result "resolver: while the name server is silent, the tray menu shows Connecting (its row: Прервать подключение)" $? \
    "$(menu_rows)"
  open_tray_menu && look "resolver: the tray menu while the name server is silent (ru)" "$(menu_geometry)" \
    desktop-resolver-connecting-menu-ru
  xdotool key Escape
  demo_wait 5 gone menu_geometry
  open_settings "Настройки"
  result "resolver: while the resolver waits, Settings in the tray menu opens the settings window" $? "$(xd windows)"
  # The attempt is under way, so the window says its connection settings are
  # unavailable (a box over it, which the first Escape closes; the second
  # closes the window). The keys go to it once it has the keyboard's focus, as
  # a person waits for the window to come up.
  demo_wait 5 focused_on "Настройки"
  [ -n "$settings" ] && look "resolver: the settings window during the look-up: settings unavailable (ru)" "$settings" \
    desktop-resolver-settings-ru
  [ -n "$settings" ] && xdotool key Escape && { demo_wait 3 gone settings_geometry "Настройки" \
    || { xdotool key Escape && demo_wait 5 gone settings_geometry "Настройки"; }; }
  result "resolver: while the resolver waits, Escape closes the settings window (its box first)" $? \
    "$(xd windows); focus: $(xdotool getwindowfocus getwindowname 2>/dev/null)"
  # The attempt still waits on the quiet name server: no main window yet,
  # which a name that does not resolve opens with its error.
  kill -0 "$DEMO_CLIENT_PID" 2>/dev/null && [ -z "$(window_titled "Зорвлинк")" ] && connecting_offered
  result "resolver: before the name server answers, the attempt still waits (Connecting, no main window)" $? \
    "$(xd windows); $(menu_rows)"
  # Open in the tray menu (the third row from the bottom: Open, Settings, Exit).
  open_tray_menu && xdotool key Up Up Up Return
  demo_wait 10 shown window_titled "Зорвлинк"
  result "resolver: Open in the tray menu shows the main window during the look-up" $? "$(xd windows)"
  main=$(window_titled "Зорвлинк")
  [ -n "$main" ] && look "resolver: the main window while the name server is silent (ru)" "$main" \
    desktop-resolver-connecting-main-ru
  queries=$(grep -c "^query $name " "$tmp/dns.out")
  connect_from_menu_row
  demo_wait 10 connect_offered
  result "resolver: the row cancels the look-up at once: Connect is offered again" $? "$(menu_rows)"
  [ -n "$main" ] && look "resolver: the main window after the look-up was cancelled (ru)" "$main" \
    desktop-resolver-cancelled-main-ru
  [ "$(grep -c "^query $name " "$tmp/dns.out")" = "$queries" ]
  result "resolver: the cancelled attempt asks the name server nothing more" $? "$(cat "$tmp/dns.out")"
  exit_from_menu
  [ "$exit_status" = 0 ]
  result "resolver: Exit ends the first client with exit status 0" $? "status $exit_status"
  [ "$exit_status" = running ] && { kill "$DEMO_CLIENT_PID" 2>/dev/null; wait "$DEMO_CLIENT_PID" 2>/dev/null; }

  # English, in the tray: Connecting in the menu while the resolver waits,
  # then the stand-in refuses, the attempt ends with its error in the main
  # window and Connect is offered again.
  start_client 1 1
  result "resolver: the client starts in the tray (English)" $?
  queries=$(grep -c "^query $name " "$tmp/dns.out")
  connect_from_menu
  demo_wait 20 eval '[ "$(grep -c "^query $name " "$tmp/dns.out")" -gt "$queries" ]'
  result "resolver: Connect in the tray menu asks the name server for $name again" $? "$(cat "$tmp/dns.out")"
  demo_wait 10 connecting_offered
  result "resolver: while the name server is silent, the tray menu shows Connecting (its row: Abort connection)" $? \
    "$(menu_rows)"
  open_tray_menu && look "resolver: the tray menu while the name server is silent (en)" "$(menu_geometry)" \
    desktop-resolver-connecting-menu-en
  xdotool key Escape
  demo_wait 5 gone menu_geometry
  kill -0 "$DEMO_CLIENT_PID" 2>/dev/null && [ -z "$(window_titled "Зорвлинк")" ] && connecting_offered
  result "resolver: before the name server answers, the attempt still waits (English: Connecting, no main window)" $? \
    "$(xd windows); $(menu_rows)"

  # A stand-in gone would take the write's SIGPIPE; the subshell takes it
  # should it end between the two.
  kill -0 "$dns_pid" 2>/dev/null && ( echo refuse >&"$dns_fd" ) 2>/dev/null
  result "resolver: the name server takes the refusal" $? "$(cat "$tmp/dns.err")"
  demo_wait 70 shown window_titled "Зорвлинк"
  result "resolver: the name refused, the attempt ends: the main window opens (the name is not found)" $? "$(xd windows)"
  main=$(window_titled "Зорвлинк")
  [ -n "$main" ] && look "resolver: the main window with the error of the name not found (en)" "$main" \
    desktop-resolver-refused-main-en
  demo_wait 10 connect_offered
  result "resolver: the name refused, the attempt ends; Connect is offered again" $? "$(menu_rows)"
  exit_from_menu
  [ "$exit_status" = 0 ]
  result "resolver: Exit ends the client with exit status 0" $? "status $exit_status"
  if [ "$exit_status" = running ]; then
    kill "$DEMO_CLIENT_PID" 2>/dev/null
    wait "$DEMO_CLIENT_PID" 2>/dev/null
  fi

  [ $mounted -eq 1 ] && umount /etc/resolv.conf
  resolver_end
}
row_on resolver && resolver_row

# ---- no code or password outside the service's socket
leaked=""
for code in "${typed[@]}"; do
  for f in "$demo/client.out" "$demo/client.err"; do
    grep -qF "$code" "$f" && leaked+=" $code in $(basename "$f")"
  done
  grep -rqF "$code" "$demo/home/.zorvlink" && leaked+=" $code in the settings folder (log included)"
done
if [ ${#typed[@]} -eq 0 ]; then
  pending "no typed code or password in the log, the streams, the settings folder" "the second-factor window: nothing is typed yet"
else
  [ -z "$leaked" ]
  result "no typed code in the client log, its streams or its settings folder (${#typed[@]} codes)" $? "$leaked"
fi
