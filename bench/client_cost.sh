#!/usr/bin/env bash
# What the desktop client costs its user, against the floor a Qt Quick tray
# program reaches (bench/qml_floor: one hidden 440 x 484 window and a tray
# icon on the client's own tray element), both measured in the same session,
# in alternating rounds:
#
#   bench/client_cost.sh [--quick] [BUILD_DIR]      (root; BUILD_DIR: build)
#
# The session is the desktop stage's (tools/desktop_session.sh): Xvfb,
# openbox, lxqt-panel as the status notifier watcher, the fake service with
# the demo scenario (no second factor), in a private mount namespace under a
# session bus of its own. Each round starts each program afresh and takes:
#
#   startup_sni_ms     process start to its StatusNotifierItem registered
#                      with the watcher (the icon a user sees), started
#                      without `visible`, as at a login: the tray alone
#   startup_sni_visible_ms  the same, started `visible` (the client makes and
#                      shows its main window before its event loop runs, and
#                      so before its icon goes on the bus)
#   startup_main_ms    process start to the main window mapped, started
#                      `visible`
#   pss_start_kib      PSS / RSS (/proc/PID/smaps_rollup) 3 s after start
#   rss_start_kib
#   pss_windows_kib    PSS / RSS after the main and the settings window were
#   rss_windows_kib    opened and closed ten times each (the floor: its window)
#   pss_cycles_kib     PSS after 100 connect/disconnect cycles on the demo
#   growth_cycles_kib  service, and its growth over them (the client only);
#   anon_growth_kib    the growth of its anonymous memory (heap, stacks,
#                      buffers) over them: what a leak grows. PSS and the
#                      private pages also move with the other processes on
#                      the machine that map the same libraries (their share of
#                      a library page comes to us when they end), by tens of
#                      MiB on a busy machine
#   wakeups_hidden     context switches a second, voluntary and involuntary,
#                      of all its threads, over 60 s connected with every
#                      window hidden (the floor: hidden)
#   wakeups_shown      the same with the main window shown (its timer ticks)
#   open_cpu_ms        CPU time (user + system) to open the main window
#   shown_cpu_ms       CPU time over the 60 s with the main window shown
#
# and prints the table: every round, the medians, the ratio to the floor and
# the goal. --quick (tools/test.sh's smoke stage): one round, 5 s windows,
# 3 cycles, 2 openings; its figures are not meant to be read.
#
# The main window rows run when `zorvlink visible` maps a window titled
# "Зорвлинк" (checked once before the rounds); ZORV_COST_MAIN=1 or 0 forces
# them on or off. Exit status 77 (a "SKIP: reason" line) without root.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
quick=0
build=""
for arg in "$@"; do
  case $arg in
    --quick) quick=1 ;;
    --inner) ;;
    -*) echo "usage: bench/client_cost.sh [--quick] [BUILD_DIR]" >&2; exit 2 ;;
    *) [ -z "$build" ] && build=$arg ;;
  esac
done
build=$(cd "${build:-$root/build}" && pwd)
# shellcheck source=tools/desktop_session.sh
. "$root/tools/desktop_session.sh"

# ---------------------------------------------------------------- outside
if [[ " $* " != *" --inner "* ]]; then
  if [ "$(id -u)" -ne 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
    echo "SKIP: not root: the service's socket folder needs a private mount namespace"
    exit 77
  fi
  demo_build "$root" "$build" || exit 1
  cmake --build "$build" --target qml_floor >/dev/null || { echo "client_cost: qml_floor does not build" >&2; exit 1; }
  tmp=$(mktemp -d /tmp/zorv-cost.XXXXXX)
  made_dir=0
  if [ ! -d "$DEMO_SOCKET_DIR" ]; then
    mkdir -p "$DEMO_SOCKET_DIR" && made_dir=1
  fi
  # A file of ours under the folder while we run: a desktop run beside this
  # one that removes the folder when it ends would detach our tmpfs from it
  # (the service's sockets go with it, and the client finds no service).
  hold=$DEMO_SOCKET_DIR/.cost-$$
  : >"$hold"
  rc=1
  if demo_install "$build" "$tmp/stage" >"$tmp/install.log" 2>&1 && demo_home "$root" "$build" "$tmp/demo" root; then
    ZORV_COST_TMP=$tmp unshare --mount --propagation private -- \
      dbus-run-session -- bash "$0" "$@" "$build" --inner
    rc=$?
  else
    echo "client_cost: the install or the demo home failed (see $tmp)" >&2
  fi
  rm -f "$hold"
  [ $made_dir -eq 1 ] && rmdir "$DEMO_SOCKET_DIR" 2>/dev/null
  if [ -n "${ZORV_COST_KEEP:-}" ]; then
    echo "client_cost: kept $tmp"
  else
    rm -rf "$tmp"
  fi
  exit $rc
fi

# ---------------------------------------------------------------- inside
tmp=$ZORV_COST_TMP
stage=$tmp/stage
demo=$tmp/demo
results=$tmp/results.tsv
: >"$results"
DEMO_OSSL_MODULES=$(dirname "$(find "$stage" -path '*/ossl-modules/pkcs11.so' | head -1)")
DEMO_USER=root
DEMO_UID=0
probe() { /usr/bin/python3 "$here/client_cost_probe.py" "$@"; }
log() { echo "client_cost: $*" >&2; }

if [ $quick -eq 1 ]; then
  rounds=1 idle=5 cycles=3 openings=2
else
  rounds=3 idle=60 cycles=100 openings=10
fi
settle=3
tick=$(getconf CLK_TCK)

trap 'trap - EXIT; demo_stop' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

demo_sockets || { log "cannot mount a tmpfs on $DEMO_SOCKET_DIR"; exit 1; }
demo_service "$root" "$demo" || exit 1
certs=$build/tests/certs
[ -f "$certs/gw.pem" ] || certs=$build/demo-certs
demo_service_command "set pki_dir $certs"
demo_service_command "second_factor off"
demo_service_command "demo_grant on"
demo_desktop "$demo" || exit 1
mkdir -p "$demo/home/.zorvlink"
# Russian, light: the client's first start.
printf '{"currentSchema": 1, "langID": 0}\n' >"$demo/home/.zorvlink/inteface.conf"

# ---- readings of a process
# Each reading is a number: 0 for what is not there (a process gone, a journal
# not written yet), never an empty word that a comparison or the table trips on.
number() { [[ "$1" =~ ^-?[0-9]+(\.[0-9]+)?$ ]] && echo "$1" || echo 0; }
pss_rss() {  # pss_rss PID: "PSS RSS ANONYMOUS" in KiB; 1 when the process is gone
  awk '/^Pss:/ { p = $2 } /^Rss:/ { r = $2 } /^Anonymous:/ { a = $2 }
       END { print p + 0, r + 0, a + 0 }' "/proc/$1/smaps_rollup" 2>/dev/null && return 0
  echo "0 0 0"
  return 1
}
switches() {  # switches PID: context switches of all its threads so far
  cat /proc/"$1"/task/*/status 2>/dev/null \
    | awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }'
}
thread_switches() {  # thread_switches PID: "TID NAME:WAITS-IN SWITCHES CPU-TICKS" a line, one per thread
  local task n c
  for task in /proc/"$1"/task/*; do
    n=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches:/ { n += $2 } END { print n + 0 }' "$task/status" 2>/dev/null) || continue
    c=$(sed 's/.*) //' "$task/stat" 2>/dev/null | awk '{ print $12 + $13 }')
    printf '%s %s:%s %s %s\n' "${task##*/}" "$(tr ' ' _ <"$task/comm" 2>/dev/null)" "$(cat "$task/wchan" 2>/dev/null)" "$n" "${c:-0}"
  done
}
cpu_ticks() { number "$(awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null)"; }  # user + system, all threads
ticks_ms() { echo $(($1 * 1000 / tick)); }
record() {  # record METRIC PROGRAM ROUND VALUE: a value that is no number is left out, and said
  if [[ "$4" =~ ^-?[0-9]+(\.[0-9]+)?$ ]]; then
    printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$results"
  else
    log "round $3: $2 $1: no reading (\"$4\"), left out of the table"
  fi
}

# ---- the two programs: labels of their menus and windows
program=""
pid=""
main_title="Зорвлинк"
settings_title="Настройки"
start_program() {  # start_program client|floor [visible]: sets pid; records the start-up
  program=$1
  shift
  rm -f "$tmp/sni"
  probe sni-wait 30 >"$tmp/sni" &
  local waiter=$!
  demo_wait 10 grep -q ready "$tmp/sni" || { log "the watcher probe did not start"; return 1; }
  local t0=${EPOCHREALTIME/./}
  echo "$t0" >"$tmp/launched"
  if [ "$program" = floor ]; then
    DEMO_PROGRAM=$build/bench/qml_floor demo_client "$stage" "$demo" "$@"
  else
    demo_client "$stage" "$demo" "$@"
  fi
  pid=$DEMO_CLIENT_PID
  wait $waiter
  local at
  at=$(sed -n 's/^registered \([0-9.]*\) .*/\1/p' "$tmp/sni")
  [ -n "$at" ] || { log "$program: no StatusNotifierItem within 30 s"; return 1; }
  at=${at/./}
  echo $(((at - t0) / 1000)) >"$tmp/startup_sni"
}
stop_program() {
  probe menu "$pid" "Выход" "Exit" 2>/dev/null
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

# Opens and closes a window COUNT times: 0 when it showed every time.
open_close() {  # open_close COUNT TITLE LABEL...
  local count=$1 title=$2
  shift 2
  local i
  for ((i = 0; i < count; i++)); do
    probe menu "$pid" "$@" || return 1
    probe window-wait "$title" 10 >/dev/null || return 1
    probe window-close "$title" 10 || return 1
  done
}

# grep prints nothing for a journal it cannot read: that counts as none.
connected_count() { number "$(grep -cE '"code": 64, [^}]*"Ret2": 100,' "$DEMO_JOURNAL" 2>/dev/null)"; }
disconnect_count() { number "$(grep -cE '"dir": "in", [^}]*"code": 6,' "$DEMO_JOURNAL" 2>/dev/null)"; }
grows() {  # grows SECONDS COUNTER FROM
  local end=$((SECONDS + $1)) from
  from=$(number "$3")
  until [ "$("$2")" -gt "$from" ]; do
    [ $SECONDS -lt "$end" ] || return 1
    sleep 0.05
  done
}
# Clicks a menu row, again while the row is not there yet (a status on its way).
click() {  # click SECONDS LABEL...
  local end=$((SECONDS + $1))
  shift
  until probe menu "$pid" "$@" 2>/dev/null; do
    [ $SECONDS -lt "$end" ] || return 1
    sleep 0.1
  done
}
connect_client() {
  local before
  before=$(connected_count)
  click 20 "Подключить" "Connect" && grows 30 connected_count "$before"
}
disconnect_client() {
  local before
  before=$(disconnect_count)
  click 20 "Отключить" "Disconnect" && grows 30 disconnect_count "$before"
}

# Switches and CPU over `idle` seconds: records wakeups_<name> and, when
# given, <cpu>.
idle_window() {  # idle_window ROUND NAME [CPU-METRIC]
  local r=$1 name=$2 s0 c0
  thread_switches "$pid" >"$tmp/threads0"
  s0=$(switches "$pid")
  c0=$(cpu_ticks "$pid")
  sleep "$idle"
  local s1 c1
  s1=$(switches "$pid")
  c1=$(cpu_ticks "$pid")
  thread_switches "$pid" >"$tmp/threads1"
  # Which threads woke: those at 0.05/s or more, busiest first, as name:kernel wait/thread id.
  log "round $r: $program $name, switches a second by thread: $(awk -v t="$idle" '
      NR == FNR { before[$1] = $3; next }
      { n[$2 "/" $1] = $3 - before[$1] }
      END { for (k in n) if (n[k] / t >= 0.05) printf "%.2f %s\n", n[k] / t, k }' \
      "$tmp/threads0" "$tmp/threads1" | sort -rn | awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1 }')"
  record "wakeups_$name" "$program" "$r" "$(awk -v a="$s0" -v b="$s1" -v t="$idle" 'BEGIN { printf "%.2f", (b - a) / t }')"
  if [ -n "${3:-}" ]; then
    record "$3" "$program" "$r" "$(ticks_ms $((c1 - c0)))"
    # Where the CPU time went: threads at 10 ms or more, busiest first.
    log "round $r: $program $name, CPU ms by thread: $(awk -v hz="$tick" '
        NR == FNR { before[$1] = $4; next }
        { ms[$2 "/" $1] = ($4 - before[$1]) * 1000 / hz }
        END { for (k in ms) if (ms[k] >= 10) printf "%d %s\n", ms[k], k }' \
        "$tmp/threads0" "$tmp/threads1" | sort -rn | awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1 }')"
  fi
}

# ---- is the main window in the program yet?
main_rows=${ZORV_COST_MAIN:-auto}
if [ "$main_rows" = auto ]; then
  main_rows=0
  if start_program client visible; then
    probe window-wait "$main_title" 10 >/dev/null && main_rows=1
    stop_program
  fi
  log "main window rows: $([ $main_rows -eq 1 ] && echo on || echo "pending (no window \"$main_title\" from \`zorvlink visible\`)")"
fi
settings_rows=1

# The program's memory into `reading`; 1, said, when it has ended.
memory() {  # memory ROUND
  reading=$(pss_rss "$pid") && return 0
  log "round $1: $program ended (pid $pid) before its memory was read"
  return 1
}

# ---- one round of one program
round() {  # round R client|floor
  local r=$1 who=$2
  # The tray alone, as at a login; then, with the main window, the rest.
  start_program "$who" || return 1
  record startup_sni_ms "$who" "$r" "$(cat "$tmp/startup_sni")"
  if [ "$main_rows" -eq 1 ]; then
    sleep 1
    stop_program
    start_program "$who" visible || return 1
    record startup_sni_visible_ms "$who" "$r" "$(cat "$tmp/startup_sni")"
  fi
  local title=$main_title
  [ "$who" = floor ] && title=qml_floor
  if [ "$main_rows" -eq 1 ]; then
    local mapped
    mapped=$(probe window-wait "$title" 20 | sed -n 's/^mapped //p')
    if [ -n "$mapped" ]; then
      mapped=${mapped/./}
      record startup_main_ms "$who" "$r" $(((mapped - $(cat "$tmp/launched")) / 1000))
      probe window-close "$title" 10
    fi
  fi
  sleep "$settle"
  memory "$r" || return 1
  read -r p s _ <<<"$reading"
  record pss_start_kib "$who" "$r" "$p"
  record rss_start_kib "$who" "$r" "$s"

  # The windows, opened and closed.
  if [ "$who" = floor ]; then
    open_close "$openings" qml_floor "Open" || log "floor: its window did not open and close"
  else
    if [ "$main_rows" -eq 1 ]; then
      open_close "$openings" "$main_title" "Открыть" "Open" || log "client: the main window did not open and close"
    fi
    if [ "$settings_rows" -eq 1 ] && ! open_close "$openings" "$settings_title" "Настройки" "Settings"; then
      settings_rows=0
      log "client: the settings window does not open from the tray menu (settings rows pending)"
    fi
  fi
  sleep 1
  if [ "$who" = floor ] || [ "$settings_rows" -eq 1 ]; then
    memory "$r" || return 1
    read -r p s _ <<<"$reading"
    record pss_windows_kib "$who" "$r" "$p"
    record rss_windows_kib "$who" "$r" "$s"
  fi

  # Connect and disconnect, then stay connected.
  if [ "$who" = client ]; then
    local before anon_before i ok=1
    memory "$r" || return 1
    read -r before _ anon_before <<<"$reading"
    for ((i = 0; i < cycles; i++)); do
      connect_client && disconnect_client || { ok=0; log "client: connect/disconnect cycle $i failed"; break; }
    done
    sleep 1
    if [ $ok -eq 1 ]; then
      local a
      memory "$r" || return 1
      read -r p s a <<<"$reading"
      record pss_cycles_kib "$who" "$r" "$p"
      record growth_cycles_kib "$who" "$r" $((p - before))
      record anon_growth_kib "$who" "$r" $((a - anon_before))
    fi
    connect_client || log "client: the last connect failed"
    sleep "$settle"
  fi
  idle_window "$r" hidden

  # The main window shown (the floor's window: its text changes every second).
  if [ "$main_rows" -eq 1 ]; then
    local label=(Open)
    [ "$who" = client ] && label=("Открыть" "Open")
    local c0
    c0=$(cpu_ticks "$pid")
    probe menu "$pid" "${label[@]}" && probe window-wait "$title" 10 >/dev/null
    sleep 1
    record open_cpu_ms "$who" "$r" "$(ticks_ms $(($(cpu_ticks "$pid") - c0)))"
    idle_window "$r" shown shown_cpu_ms
    probe window-close "$title" 10
  fi
  [ "$who" = client ] && disconnect_client
  stop_program
}

echo "client_cost: $(uptime | sed 's/^ *//')"
for ((r = 1; r <= rounds; r++)); do
  if ((r % 2)); then order=(client floor); else order=(floor client); fi
  for who in "${order[@]}"; do
    log "round $r: $who"
    round "$r" "$who" || log "round $r: $who did not finish"
  done
done
echo "client_cost: $(uptime | sed 's/^ *//')"

# ---- the table
pending_main="pending: main window not in the program yet"
pending_settings="pending: the settings window does not open from the tray menu yet"
/usr/bin/python3 - "$results" "$rounds" "$main_rows" "$settings_rows" "$pending_main" "$pending_settings" <<'EOF'
import statistics, sys
path, rounds, main_rows, settings_rows, pending_main, pending_settings = sys.argv[1:]
rounds = int(rounds)
values = {}
for line in open(path):
    metric, program, r, value = line.rstrip("\n").split("\t")
    values.setdefault((metric, program), {})[int(r)] = float(value)

# metric, goal text, kind (ratio limit, difference limit, absolute limit), needs
rows = [
    ("startup_sni_ms", "<= 1.5x", ("ratio", 1.5), None),
    ("startup_sni_visible_ms", "", None, "main"),
    ("startup_main_ms", "", None, "main"),
    ("pss_start_kib", "<= 1.5x", ("ratio", 1.5), None),
    ("rss_start_kib", "", None, None),
    ("pss_windows_kib", "", None, "settings"),
    ("rss_windows_kib", "", None, "settings"),
    ("pss_cycles_kib", "", None, None),
    ("growth_cycles_kib", "", None, None),
    ("anon_growth_kib", "<= 2048 KiB", ("absolute", 2048), None),
    ("wakeups_hidden", "<= floor + 1/s", ("difference", 1), None),
    ("wakeups_shown", "", None, "main"),
    ("open_cpu_ms", "", None, "main"),
    ("shown_cpu_ms", "<= 2x", ("ratio", 2), "main"),
]

def cell(x):
    return "-" if x is None else ("%.2f" % x if x != int(x) else "%d" % x)

head = ["metric"] + ["client r%d" % i for i in range(1, rounds + 1)] + ["client med"] \
     + ["floor r%d" % i for i in range(1, rounds + 1)] + ["floor med", "ratio", "goal", "met"]
lines = [head]
for metric, goal, kind, needs in rows:
    if needs == "main" and main_rows != "1":
        lines.append([metric, pending_main])
        continue
    if needs == "settings" and settings_rows != "1":
        lines.append([metric, pending_settings])
        continue
    line = [metric]
    med = {}
    for program in ("client", "floor"):
        got = values.get((metric, program), {})
        line += [cell(got.get(i)) for i in range(1, rounds + 1)]
        med[program] = statistics.median(got.values()) if got else None
        line.append(cell(med[program]))
    c, f = med["client"], med["floor"]
    ratio = c / f if c is not None and f else None
    line.append("%.2fx" % ratio if ratio is not None else "-")
    met = "-"
    if kind and c is not None:
        how, limit = kind
        if how == "ratio" and ratio is not None:
            met = "yes" if ratio <= limit else "NO (%.2fx)" % ratio
        elif how == "difference" and f is not None:
            met = "yes" if c - f <= limit else "NO (+%.2f/s)" % (c - f)
        elif how == "absolute":
            met = "yes" if c <= limit else "NO (%d KiB)" % c
    lines.append(line + [goal, met])
widths = [max(len(l[i]) for l in lines if i < len(l) and len(l) > 2) for i in range(len(head))]
for l in lines:
    if len(l) == 2:
        print(l[0].ljust(widths[0]) + "  " + l[1])
    else:
        print("  ".join(x.ljust(w) for x, w in zip(l, widths)).rstrip())
EOF
