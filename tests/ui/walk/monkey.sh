#!/usr/bin/env bash
# Random input on the real kavri window (clicks, double and triple clicks,
# right clicks, drags, keys and shortcuts, now and then a fault of the
# service) with the sample project processed and its review open, under
# Xvfb against the local stand-in service. Now and then it types into the
# find bar or the go-to field and goes back to the projects or quits
# mid-typing (then reopens the review, relaunching kavri after a quit).
# Seeded: the seed is printed first, and the same seed replays the same
# actions. Fails on a crash, a sanitizer report in kavri's standard error, a
# failed xdotool call, a quit that does not end with status 0, a suggestion
# decided without its card on screen (the rule is in monkey_actions.sh), or a
# kavri that takes more than two seconds (beyond its answer at the start) to
# answer a link handed over by a second kavri. A failure prints the seed and
# the last actions.
# Usage: monkey.sh <kavri> <kavri-local-service> <seconds> [seed]
#        monkey.sh --list <seed> <count> [step...]
# The second form prints the actions a seed plans, without a display, as if
# another window of kavri's showed at the steps given.
set -euo pipefail
if [ "${1:-}" = "--list" ]; then
  # shellcheck source=../../support/ui/monkey_actions.sh
  source "$(cd "$(dirname "$0")/../.." && pwd)/support/ui/monkey_actions.sh"
  monkey_list "${@:2}"
  exit 0
fi
KAVRI="$1"
SERVICE="$2"
SECONDS_TO_RUN="$3"
MONKEY_SEED="${4:-$(date +%s)}"
SCRIPT_NAME="monkey"
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../../.." && pwd)"
# shellcheck source=../../support/ui/xvfb_kavri.sh
source "$REPO/tests/support/ui/xvfb_kavri.sh"
xk_enter_x "$0" "$@"
# shellcheck source=../../support/ui/sample_project.sh
source "$REPO/tests/support/ui/sample_project.sh"
# shellcheck source=../../support/ui/monkey_actions.sh
source "$REPO/tests/support/ui/monkey_actions.sh"
for tool in ffmpeg espeak-ng sox soxi; do command -v "$tool" >/dev/null || xk_missing "$tool"; done
echo "monkey: seed $MONKEY_SEED"
XK_SHOTS="${KAVRI_MONKEY_SHOTS:-}"
xk_setup_home
trap 'xk_cleanup' EXIT

xk_processed_review

# A link no screen handles: the running kavri notes it on its standard error
# and carries on; the second kavri ends once the running one took it.
ping_ms() {
  local start status=0
  start=$(date +%s%N)
  timeout 30 "$KAVRI" kavri://monkey-ping 2>>"$XK_HOME/ping.err" || status=$?
  [ "$status" -eq 0 ] || return 1
  echo $((($(date +%s%N) - start) / 1000000))
}
BASELINE=$(ping_ms) || xk_fail "kavri did not take the link at the start"
echo "monkey: a link takes $BASELINE ms at the start"

RANDOM=$MONKEY_SEED
END=$(($(date +%s) + SECONDS_TO_RUN))
ACTIONS=0
while [ "$(date +%s)" -lt "$END" ]; do
  monkey_run 10
  ACTIONS=$((ACTIONS + 10))
  if ! took=$(ping_ms); then monkey_fail "kavri did not take a handed-over link"; fi
  [ "$took" -le $((BASELINE + 2000)) ] || monkey_fail "kavri took $took ms to answer a link"
done
# The way out is checked too: leaks and faults at exit show only then.
xk_terminate 60
if monkey_sanitizer_report; then monkey_fail "a sanitizer report in kavri's standard error"; fi
[ "$XK_STATUS" -eq 0 ] || monkey_fail "kavri ended with status $XK_STATUS on SIGTERM"
echo "monkey: ok, $ACTIONS actions in $SECONDS_TO_RUN s with $MONKEY_FAULTS faults (seed $MONKEY_SEED)"
