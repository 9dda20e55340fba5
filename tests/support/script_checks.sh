# check WHAT COMMAND...: counts a failure in FAILURES when COMMAND fails.
# Sourced by the test scripts that run a table of checks and fail at the end.
FAILURES=0
check() {
  local what="$1"
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    FAILURES=$((FAILURES + 1))
  fi
}
