# The PASS/FAIL lines of the end-to-end scripts, sourced by each; the script
# sets passed=0 and failed=0 first and prints its own totals.
result() {  # result NAME 0|1 [detail]
  if [ "$2" -eq 0 ]; then
    echo "PASS: $1"
    passed=$((passed + 1))
  else
    echo "FAIL: $1${3:+ — $3}"
    failed=$((failed + 1))
  fi
}
