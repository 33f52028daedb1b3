#!/usr/bin/env bash
# Runs every test of every tree that tools/bootstrap.sh built, the e2e
# stage (the kernel object carrying a host's traffic through the tunnel in
# network namespaces; skipped, loudly, where the machine cannot make them),
# the desktop stage (the installed client driven on Xvfb, the same way), the
# a11y stage (its windows read and driven over AT-SPI, the same way), the
# kernel-vm stage (the kernel core loaded into Debian's kernel under qemu,
# tests/kernel/vm/kernel_vm.sh) and the fuzz stage: every target of
# build-fuzz/ replays its seed corpus and fuzzes for FUZZ_SECONDS (default
# 10), as many targets at a time as there are cores (tools/fuzz.sh runs one
# target).
#
# The summary gives every tree's passed, failed and skipped counts
# (tools/ctest_summary.sh reads them from CTest's output) and every stage's
# wall time, so a change that slows a stage shows itself.
#
# The stages are declared in one list (see "stages" below): those marked
# "in-turn" run one after the other with their output on the terminal; those
# marked "beside" start first and run next to them, each with its output kept
# in a log of its own that is shown, and its summary line taken, at the
# stage's place in the list. The two CTest trees run one after the other,
# each with one test more at a time than there are cores: run together they
# took longer than in turn, each tree keeping the cores busy on its own. The
# qemu boots and the e2e stage mostly wait; the fuzz stage, which would take every core for a set time, runs at a
# lower priority. The desktop stage runs once the trees are done: its
# checks poll the screen and the bus, which a loaded machine slows past their
# bounds. The a11y stage (marked "together" with it) runs beside it then, each
# on an Xvfb and a bus of its own, where there are six cores or more. A stage
# is a function stage_<name> (dashes as underscores) that adds its line to
# $summary, sets status=1 when it fails and times itself with $(took).
#
# Strict mode, ZORV_STRICT=1 (.ci/run sets it): a skip is a failure. The run
# fails when the e2e, the desktop or the a11y stage is skipped (exit status 77) and when CTest reports
# a test "Skipped" in any tree, unless tools/allowed_skips.txt lists it with
# the reason a machine may lack what it needs. Outside strict mode skips are
# counted and listed, loudly, and fail nothing.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
# A tree runs one test more than there are cores: about a third of its tests'
# time goes on waiting (timers, child processes, the bus), and on two cores
# the extra test takes the build tree's run from 9 to 7 minutes.
tree_jobs=$((jobs + 1))
status=0
summary=""
run_start=$SECONDS
stage_start=$SECONDS
took() {  # the wall time since stage_start, as [MmSSs]
  local t=$((SECONDS - stage_start))
  stage_start=$SECONDS
  printf '[%dm%02ds]' $((t / 60)) $((t % 60))
}

# ---- a stage that makes system-wide things of fixed names (network
# namespaces, the service's socket folder) holds a lock of its kind while it
# runs, so that a second run on the same machine, from another clone, waits
# its turn instead of meeting the first one's namespaces.
stage_lock() {  # kind command...
  local kind=$1; shift
  flock "/tmp/zorv-lock-$kind" "$@"
}

# ---- a tree: every test CTest knows in the build tree of that name.
stage_tree() {  # dir
  local dir=$1
  if [ ! -f "$dir/CTestTestfile.cmake" ]; then
    echo "test: $dir is missing; run tools/bootstrap.sh first" >&2
    status=1
    return
  fi
  echo "=== $dir"
  stage_start=$SECONDS
  log=$(mktemp)
  (cd "$dir" && ctest --output-on-failure -j "$tree_jobs" --no-tests=error) 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || status=1
  line=$(tools/ctest_summary.sh "$dir" "$log") || status=1
  summary+="$line $(took)"$'\n'
  rm -f "$log"
}
stage_build() { stage_tree build; }
stage_build_asan() { stage_tree build-asan; }
stage_build_aarch64() { stage_tree build-aarch64; }

# ---- a stage whose script exited 77: a loud banner with the script's last
# "SKIP: " reason, and a summary line; in strict mode a skip fails the run.
stage_skipped() {  # name what log needs
  local name=$1 what=$2 log=$3 needs=$4 reason
  reason=$(sed -n 's/^SKIP: //p' "$log" | tail -1)
  local bar='################################################################'
  printf '%s\n' "$bar" "#" "#   $name STAGE SKIPPED: $what did NOT run" \
    "#   reason: ${reason}" "#   (they need $needs)" "#" "$bar"
  if [ "${ZORV_STRICT:-0}" = 1 ]; then
    status=1
    summary+="$name: SKIPPED (${reason}): a failure in strict mode $(took)"$'\n'
  else
    summary+="$name: SKIPPED (${reason}) $(took)"$'\n'
  fi
}

# ---- e2e: the end-to-end tunnel (needs root or CAP_NET_ADMIN, /dev/net/tun
# and network namespaces).
stage_e2e() {
echo "=== e2e"
stage_start=$SECONDS
log=$(mktemp)
stage_lock e2e bash tests/e2e/tunnel/tunnel_e2e.sh build 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 77 ]; then
  stage_skipped e2e "the end-to-end tunnel checks" "$log" \
    "root or CAP_NET_ADMIN, /dev/net/tun and network namespaces"
else
  [ "$rc" -eq 0 ] || status=1
  line=$(grep -E '^e2e: ' "$log" | tail -1)
  summary+="${line:-e2e: did not finish} (exit status $rc) $(took)"$'\n'
fi
rm -f "$log"
}

# ---- desktop: the installed client on the demo service, driven by real X
# input on Xvfb with openbox and lxqt-panel (tests/e2e/desktop; needs root for
# the private mount namespace over the service's socket folder). Its tunnel
# row makes namespaces of names of its own, apart from the e2e stage's.
stage_desktop() {
echo "=== desktop"
stage_start=$SECONDS
log=$(mktemp)
stage_lock desktop bash tests/e2e/desktop/desktop_e2e.sh build 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 77 ]; then
  stage_skipped desktop "the desktop checks" "$log" "root for a private mount namespace"
else
  [ "$rc" -eq 0 ] || status=1
  summary+="desktop: $(grep -c '^PASS: ' "$log") passed, $(grep -c '^FAIL: ' "$log") failed, $(grep -c '^PENDING: ' "$log") pending (exit status $rc) $(took)"$'\n'
fi
rm -f "$log"
}

# ---- client-cost: bench/client_cost.sh once in its quick mode, a smoke check
# that the benchmark runs and prints its table; no figure is judged here.
stage_client_cost() {
echo "=== client-cost (quick)"
stage_start=$SECONDS
log=$(mktemp)
stage_lock cost bash bench/client_cost.sh --quick build 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 77 ]; then
  stage_skipped client-cost "the client cost benchmark" "$log" "root for a private mount namespace"
elif [ "$rc" -eq 0 ] && grep -q '^startup_sni_ms ' "$log"; then
  summary+="client-cost: the quick benchmark ran and printed its table $(took)"$'\n'
else
  status=1
  summary+="client-cost: FAILED (exit status $rc, or no table) $(took)"$'\n'
fi
rm -f "$log"
}

# ---- a11y: the installed client's windows as a screen reader meets them,
# read and driven over the AT-SPI bus with pyatspi on the desktop stage's
# set-up (tests/e2e/a11y; root for the same private mount namespace). The tree
# of each window goes to build/a11y/<window>-<lang>.txt.
stage_a11y() {
echo "=== a11y"
stage_start=$SECONDS
log=$(mktemp)
stage_lock a11y bash tests/e2e/a11y/a11y_e2e.sh build 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
if [ "$rc" -eq 77 ]; then
  stage_skipped a11y "the accessibility checks" "$log" "root for a private mount namespace"
else
  [ "$rc" -eq 0 ] || status=1
  summary+="a11y: $(grep -c '^PASS: ' "$log") passed, $(grep -c '^FAIL: ' "$log") failed, $(grep -c '^PENDING: ' "$log") pending, $(grep -c '^NOTE: ' "$log") recorded differences (exit status $rc) $(took)"$'\n'
fi
rm -f "$log"
}

# ---- kernel-vm: the kernel core in Debian's kernel under qemu (TCG, no
# network device): on the maximal CPU model and on qemu64 (no SSSE3: the
# table paths), each with the tunnel, and once with the glue's selftest,
# which must see every glue rule broken. Each guest has two CPUs: with four
# cores or more the three boots run at once, else one after the other; their
# output is shown in this order either way.
stage_kernel_vm() {
echo "=== kernel-vm"
stage_start=$SECONDS
local vm_work
vm_work=$(mktemp -d)
local boots=("--tunnel" "--cpu qemu64 --tunnel" "--selftest") i pids=()
vm_status=0
if [ "$jobs" -ge 4 ]; then
  for i in "${!boots[@]}"; do
    # shellcheck disable=SC2086  # the arguments split as written
    (bash tests/kernel/vm/kernel_vm.sh build ${boots[$i]} >"$vm_work/$i.log" 2>&1
     echo $? >"$vm_work/$i.rc") &
    pids+=($!)
  done
  wait "${pids[@]}"
else
  for i in "${!boots[@]}"; do
    # shellcheck disable=SC2086
    bash tests/kernel/vm/kernel_vm.sh build ${boots[$i]} >"$vm_work/$i.log" 2>&1
    echo $? >"$vm_work/$i.rc"
  done
fi
for i in "${!boots[@]}"; do
  cat "$vm_work/$i.log"
  [ "$(cat "$vm_work/$i.rc" 2>/dev/null)" = 0 ] || vm_status=1
done
[ "$vm_status" -eq 0 ] || status=1
log=$vm_work/all.log
cat "$vm_work"/[0-9]*.log >"$log"
vm_passed=$(grep -c '^PASS: ' "$log")
vm_failed=$(grep -c '^FAIL: ' "$log")
vm_known=$(grep -c '^KNOWN-FAIL: ' "$log")
summary+="kernel-vm: $vm_passed passed, $vm_failed failed, $vm_known known failures (exit status $vm_status) $(took)"$'\n'
rm -rf "$vm_work"
}

# ---- fuzz: every target of build-fuzz/.
stage_fuzz() {
seconds=${FUZZ_SECONDS:-10}
echo "=== fuzz: ${seconds} s per target, $jobs at a time"
stage_start=$SECONDS
targets=$(find build-fuzz/fuzz -maxdepth 1 -name '*_fuzz' -type f -executable 2>/dev/null \
            | sed 's|.*/||; s|_fuzz$||' | sort)
if [ -z "$targets" ]; then
  echo "test: build-fuzz has no fuzz targets; run tools/bootstrap.sh first" >&2
  status=1
  summary+="build-fuzz: missing"$'\n'
else
  log=$(mktemp)
  printf '%s\n' $targets | xargs -P "$jobs" -I{} tools/fuzz.sh {} "$seconds" 2>&1 | tee "$log"
  total=$(grep -c '^fuzz: .* \(ok\|FAILED\) ' "$log")
  failed=$(grep -c '^fuzz: .* FAILED ' "$log")
  [ "$failed" -eq 0 ] && [ "$total" -eq "$(wc -w <<<"$targets")" ] || status=1
  summary+="build-fuzz: $total targets fuzzed, $failed failed (inputs in build-fuzz/crashes/) $(took)"$'\n'
  rm -f "$log"
fi
}

# ---- the stages, in the order of the summary: name and how it runs.
stages=(
  "build          in-turn"
  "build-asan     in-turn"
  "build-aarch64  in-turn"
  "e2e            beside"
  "desktop        together"
  "a11y           together"
  "client-cost    in-turn"
  "kernel-vm      beside"
  "fuzz           beside"
)

# A beside stage runs in a subshell, a process group of its own, with its
# output in $work/<name>.log; its summary lines and status come back through
# files. The fuzz stage runs at a lower priority: its targets fuzz for a set
# time, so it only takes what the CTest runs leave.
work=$(mktemp -d)
declare -A beside_pid=()
trap 'for p in "${beside_pid[@]}"; do kill -- "-$p" 2>/dev/null; done; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
start_beside() {  # name
  local name=$1
  set -m
  (
    [ "$name" = fuzz ] && renice -n 10 -p "$BASHPID" >/dev/null
    summary=""
    status=0
    stage_start=$SECONDS
    "stage_${name//-/_}" >"$work/$name.log" 2>&1 </dev/null
    printf '%s' "$summary" >"$work/$name.summary"
    echo "$status" >"$work/$name.status"
  ) &
  beside_pid[$name]=$!
  set +m
}
finish_beside() {  # name
  local name=$1
  wait "${beside_pid[$name]}"
  unset "beside_pid[$name]"
  cat "$work/$name.log"
  summary+=$(cat "$work/$name.summary" 2>/dev/null || echo "$name: did not finish")$'\n'
  [ "$(cat "$work/$name.status" 2>/dev/null)" = 0 ] || status=1
}

for entry in "${stages[@]}"; do
  read -r name how <<<"$entry"
  [ "$how" = beside ] && start_beside "$name"
done
# Stages marked "together", next to each other in the list, start at once when
# their turn comes, with six cores or more (each takes a core or two; fewer
# cores run them in turn): the first with its output on the terminal, the
# others as beside stages, shown in the list's order once the first is done.
together_cores=6
i=0
while [ $i -lt ${#stages[@]} ]; do
  read -r name how <<<"${stages[i]}"
  i=$((i + 1))
  if [ "$how" = beside ]; then
    finish_beside "$name"
    continue
  fi
  others=()
  if [ "$how" = together ] && [ "$jobs" -ge $together_cores ]; then
    while [ $i -lt ${#stages[@]} ] && read -r other other_how <<<"${stages[i]}" && [ "$other_how" = together ]; do
      others+=("$other")
      i=$((i + 1))
    done
  fi
  for other in ${others[@]+"${others[@]}"}; do start_beside "$other"; done
  stage_start=$SECONDS
  "stage_${name//-/_}"
  for other in ${others[@]+"${others[@]}"}; do finish_beside "$other"; done
done

stage_start=$run_start
summary+="all stages, $jobs cores: $(took)"$'\n'
echo
echo "=== summary"
printf '%s' "$summary"
exit $status
