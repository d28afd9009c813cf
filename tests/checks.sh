# The checks of the shell tests, sourced: each one counted, a failed one
# named, and the tally at the end.
passed=0 failed=0
check() {  # check WHAT COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}
is() { [ "$1" = "$2" ] || { echo "  '$1' is not '$2'"; return 1; }; }
tally() {  # the last command of a test: its exit status
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
