# The demo service's journal (DEMO_JOURNAL, tools/desktop_session.sh) as the
# desktop end-to-end scripts read it, and the push the service scripts for a
# held connect. Sourced after tools/desktop_session.sh; bash.

# How many journal lines `r` (decoded record `d`) satisfy the Python expression.
journal_count() {  # journal_count PYTHON-EXPRESSION
  python3 - "$DEMO_JOURNAL" "$1" <<'PY'
import json, sys
n = 0
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    d = r.get("decoded") or {}
    n += bool(eval(sys.argv[2]))
print(n)
PY
}
journal_has() { [ "$(journal_count "$1")" -gt 0 ]; }
journal_grows() {  # journal_grows SECONDS PYTHON-EXPRESSION FROM
  local end=$((SECONDS + $1))
  until [ "$(journal_count "$2")" -gt "$3" ]; do
    [ $SECONDS -lt "$end" ] || return 1
    sleep 0.2
  done
}

# The gateway's push (code 42) for a connect: push_hold before the connect is
# chosen, push_send after, with the counts of push_is_connect and push_is_check
# taken before. push_send's status is whether the connect request arrived; the
# push is sent either way, and a connect that never came has its planned reply
# dropped, so that it does not answer the next one.
push_is_connect='r.get("dir") == "in" and r.get("socket") == "connection" and d.get("code") == 3'
push_is_check='r.get("event") == "pki_check"'
push_hold() {
  demo_service_command "hold 3"
  demo_service_command "connect_plan 9:-9999:10"
}
push_send() {  # push_send CONNECTS CHECKS
  local arrived=0 profile
  journal_grows 20 "$push_is_connect" "$1" || arrived=1
  profile=$(python3 -c '
import json, sys
last = None
for line in open(sys.argv[1], encoding="utf-8"):
    r = json.loads(line)
    if r.get("dir") == "in" and r.get("socket") == "connection" and r["decoded"].get("code") == 3:
        last = r["decoded"]["profileId"]
print(last if last is not None else 0)' "$DEMO_JOURNAL")
  demo_service_command "send_pki58 $profile"
  journal_grows 30 "$push_is_check" "$2"
  demo_service_command "send_pki59 mode=detached content=$(python3 -c 'print(("Z" * 64).encode().hex())') push=42 expire=now+60"
  [ $arrived -eq 0 ] || demo_service_command "connect_reset"
  return $arrived
}
