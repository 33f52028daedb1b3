#!/usr/bin/env bash
# tools/run.sh as a newcomer meets it: started without a display (so on an
# Xvfb of its own), Connect in the tray menu, six digits typed into the
# second-factor window, connected; then Ctrl+C, after which nothing it started
# runs. Part of the desktop stage (desktop_e2e.sh runs it, as root).
#
#   run_sh_e2e.sh BUILD_DIR
#
# Prints PASS/FAIL lines; exit status 1 when one failed.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?usage: run_sh_e2e.sh BUILD_DIR}" && pwd)
# shellcheck source=tools/desktop_session.sh
. "$root/tools/desktop_session.sh"
xd() { /usr/bin/python3 "$here/x_desktop.py" "$@"; }
passed=0
failed=0
. "$here/../check_result.sh"
# shellcheck source=tests/e2e/desktop/x_checks.sh
. "$here/x_checks.sh"

shots=$build/screenshots
demo=$build/demo
code=135790
log=$(mktemp "${TMPDIR:-/tmp}"/zorv-run-sh.XXXXXX)
start_mark=$(mktemp "${TMPDIR:-/tmp}"/zorv-run-sh-mark.XXXXXX)

# Its own session and process group, as in a terminal of its own: Ctrl+C
# reaches the group.
setsid env -u DISPLAY ZORV_BUILD_DIR="$build" bash "$root/tools/run.sh" >"$log" 2>&1 &
run_pid=$!
sid=$run_pid
interrupt() { kill -INT -- "-$sid" 2>/dev/null; }
trap 'interrupt; wait $run_pid 2>/dev/null; rm -f "$log" "$start_mark"' EXIT

demo_wait 300 grep -q '^run.sh: running' "$log"
result "tools/run.sh builds, installs and starts the client on the demo service" $? "$(tail -3 "$log")"
display=$(sed -n 's/.*Xvfb display \(:[0-9]*\).*/\1/p' "$log" | head -1)
if [ -z "$display" ]; then
  result "tools/run.sh names its Xvfb display" 1 "$(tail -5 "$log")"
  exit 1
fi
export DISPLAY=$display

# The icon: the panel's pixels unlike its background.
demo_wait 10 shown panel_geometry
read -r panel_x panel_y panel_w panel_h <<<"$(panel_geometry)"
icon_box=""
for _ in $(seq 50); do
  icon_box=$(xd marks "${panel_x:-0}" "${panel_y:-0}" "${panel_w:-1}" "${panel_h:-1}")
  [ -n "$icon_box" ] && break
  sleep 0.2
done
[ -n "$icon_box" ]
result "run.sh: the client's icon shows in lxqt-panel (${icon_box:-none})" $?
read -r bx by bw bh <<<"${icon_box:-0 0 0 0}"
icon_x=$((panel_x + bx + bw / 2))
icon_y=$((panel_y + by + bh / 2))
[ -s "$shots/run-start.png" ] && [ "$shots/run-start.png" -nt "$start_mark" ]
result "run.sh saves $shots/run-start.png" $?

open_tray_menu && xdotool key Down Return  # the first enabled row: Connect
sf=""
for title in "Подтверждение входа" "Sign-in confirmation"; do
  demo_wait 20 shown window_titled "$title" && { sf=$(window_titled "$title"); break; }
done
[ -n "$sf" ]
result "run.sh: Connect in the tray menu opens the second-factor window" $? "$(tail -3 "$demo/client.err")"
[ -n "$sf" ] && look "run.sh: the second-factor window" "$sf" run-second-factor
xdotool type --delay 80 "$code"
xdotool key Return
demo_wait 30 grep -q '^run.sh: connected' "$log"
result "run.sh: the typed code connects (\"run.sh: connected\")" $? "$(tail -3 "$log")"
grep -qF "\"secret\": \"$code\"" "$demo/service.jsonl"
result "run.sh: the service's journal shows 37 with the typed digits" $?
[ -s "$shots/run-connected.png" ] && [ "$shots/run-connected.png" -nt "$start_mark" ]
result "run.sh saves $shots/run-connected.png" $?

# Ctrl+C: run.sh stops everything it started and says so.
interrupt
for _ in $(seq 100); do
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.1
done
wait "$run_pid" 2>/dev/null
grep -q '^run.sh: stopped' "$log"
result "Ctrl+C stops run.sh (\"run.sh: stopped\")" $? "$(tail -3 "$log")"
grep -q "^run.sh: the client stopped on the user's Ctrl+C" "$log" && ! grep -q 'the client ended with exit status' "$log"
result "run.sh says the client stopped on the user's Ctrl+C, with no exit status" $? "$(tail -4 "$log")"
left=""
for _ in $(seq 50); do
  left=$(ps -o pid=,comm= -s "$sid")
  [ -z "$left" ] && break
  sleep 0.2
done
[ -z "$left" ]
result "after Ctrl+C nothing run.sh started runs" $? "${left//$'\n'/ }"
trap 'rm -f "$log" "$start_mark"' EXIT

leaked=""
grep -qF "$code" "$log" && leaked+=" run.sh's output"
for f in "$demo/client.out" "$demo/client.err"; do
  grep -qF "$code" "$f" && leaked+=" $(basename "$f")"
done
grep -rqF "$code" "$demo/home/.zorvlink" && leaked+=" the settings folder (log included)"
[ -z "$leaked" ]
result "run.sh: the typed code is in no log, stream or settings file" $? "$leaked"

echo "run.sh: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
