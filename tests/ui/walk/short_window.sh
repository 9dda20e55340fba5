#!/usr/bin/env bash
# The review in the window a 1024 × 700 screen leaves, under three notices (a
# paused job, low minutes, a failed request for more), where the screen
# scrolls as a page: what the review gives the keys to by code comes into
# view. Adjust segment brings the timeline's edges into view and the arrow
# keys move them there; Ctrl+F on the page scrolled down shows the find field
# the typing goes to. Judged through the stored edits and screenshots against
# tests/ui/walk/reference/short-window (KAVRI_UPDATE_REFERENCES=1 replaces
# those).
# Usage: short_window.sh <kavri> <kavri-local-service> <screenshot-folder>
set -euo pipefail
SCRIPT_NAME="short window"
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../../.." && pwd)"
XK_SCREEN=1024x700x24
# shellcheck source=../../support/ui/xvfb_kavri.sh
source "$REPO/tests/support/ui/xvfb_kavri.sh"
xk_enter_x "$0" "$@"
KAVRI="$1"
SERVICE="$2"
SHOTS="$3"
# shellcheck source=../../support/ui/sample_project.sh
source "$REPO/tests/support/ui/sample_project.sh"
for tool in ffprobe ffmpeg espeak-ng sox soxi; do command -v "$tool" >/dev/null || xk_missing "$tool"; done

mkdir -p "$SHOTS"
SHOTS="$(cd "$SHOTS" && pwd)"
xk_setup_home
trap 'xk_cleanup' EXIT
# The selected Projects tab, in the middle of the narrower top bar.
XK_TAB_X=472
admin() { curl -fsS -o /dev/null -H "X-Admin-Token: $XK_ADMIN" -H 'Content-Type: application/json' --data "$2" \
  "$XK_ORIGIN/_admin/$1" || xk_fail "the service refused $1"; }

xk_sample_footage
xk_sign_in
xk_new_project "Morning walk"
xk_import_footage
xk_start_processing

# The first notice: the service pauses the job; the card offers Resume.
job_id() { xk_requests | sed -n 's|.*"path":"/v1/jobs/\([^/"]*\)".*|\1|p' | head -n 1 | grep .; }
xk_wait 30 "the first question about the job" job_id
JOB=$(job_id)
admin "jobs/$JOB/pause" '{"with_record":true}'
xk_wait 60 "the paused project" xk_project_status paused
# The second: the balance runs low meanwhile, and kavri reads it again once
# the job is done.
admin accounts "{\"email\":\"$XK_EMAIL\",\"balance_minutes\":30}"
xk_focus
xdotool mousemove 327 530 click 1
xk_wait 15 "the resume request" xk_requested POST "/v1/jobs/$JOB/resume"
xk_finish_processing
EDITS="$XK_EDITS"
xk_wait 60 "the balance read again" xk_more_requests 1 GET /v1/me
# The third: a request for more minutes (the low minutes notice's button)
# the service fails.
admin faults '{"method":"POST","path":"/v1/credit/link","status":500}'
xk_focus
xdotool mousemove 908 192 click 1
credit_asked() { xk_requests | grep -q '"path":"/v1/credit/link"'; }
xk_wait 15 "the request for more minutes" credit_asked

XK_SHOTS="$(mktemp -d)"
# The project's card, under the three notices; Space plays once the review
# is open, and pauses again.
xk_focus
xdotool mousemove 394 530 click 1
xk_press_until space "playback" grep -q 'kavri.player: playing at' "$XK_ERR"
xk_key space
xk_wait 15 "the pause" grep -q 'kavri.player: paused at' "$XK_ERR"

# A click on "show" selects its suggestion's words and opens the card; a
# click on the selection bar's Adjust cut starts the adjustment: the page
# scrolls to the timeline, whose edge Shift+Right moves in view. Return is
# Done, and the edits keep the move.
xdotool mousemove 434 394 click 1
xk_wait 15 "the suggestion's card after one click on show" xk_card_open
xdotool mousemove 451 571 click 1
xk_wait 15 "the card closed by the click on Adjust cut" eval '! xk_card_open'
xk_key shift+Right shift+Right
xk_shot s1-adjusting
xk_key Return
boundaries() { grep -c '"edge"' "$EDITS" 2>/dev/null || true; }
xk_wait 15 "the moved boundary in the stored edits" eval '[ "$(boundaries)" -eq 1 ]'

# The page scrolled to its end with the wheel on its scroll bar; Ctrl+F shows the find field
# at its top, and what is typed shows there.
xdotool mousemove 1017 400 click --repeat 10 5
xk_shot s2-scrolled
xk_key ctrl+f
xk_type "show you"
xk_key Return
xk_shot s3-found
xk_key Escape
xk_quit

REFERENCES="$HERE/reference/short-window"
if [ "${KAVRI_UPDATE_REFERENCES:-0}" = "1" ]; then
  rm -f "$REFERENCES"/*.png
  mkdir -p "$REFERENCES"
  cp "$XK_SHOTS"/*.png "$REFERENCES/"
fi
flock "$SHOTS" sh -c 'rm -f "$1"/*.png; cp "$2"/*.png "$1"/ 2>/dev/null || true' sh "$SHOTS" "$XK_SHOTS"
bash "$HERE/compare_shots.sh" "$SHOTS" "$REFERENCES" || xk_fail "the screenshots differ from the references (see $SHOTS)"
rm -rf "$XK_SHOTS"
echo "short window: ok"
