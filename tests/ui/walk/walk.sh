#!/usr/bin/env bash
# The whole workflow in the window, as a person does it, with the real kavri
# on an X server of its own (Xvfb) against the local stand-in service and the
# sample footage of scripts/make-sample-project.sh. Each step is checked
# through the service's request log, the files on disk and kavri's standard
# error; each leaves a screenshot in the folder given, judged at the end
# against the reference walk in tests/ui/walk/reference
# (KAVRI_UPDATE_REFERENCES=1 replaces those).
# With --random, the walk's slice of random input instead: a fixed seed's
# first 90 actions of tests/ui/walk/monkey.sh in the review of the processed
# sample project, then Ctrl+Q, which must end kavri with 0. Apart, each of
# the two stays well inside the time limit on a loaded machine.
# Usage: walk.sh <kavri> <kavri-local-service> <screenshot-folder>
#        walk.sh --random <kavri> <kavri-local-service>
set -euo pipefail
SCRIPT_NAME="walk"
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../../.." && pwd)"
# shellcheck source=../../support/ui/xvfb_kavri.sh
source "$REPO/tests/support/ui/xvfb_kavri.sh"
xk_enter_x "$0" "$@"
PART=workflow
if [ "$1" = "--random" ]; then
  PART=random
  shift
fi
KAVRI="$1"
SERVICE="$2"
SHOTS="${3:-}"
# shellcheck source=../../support/ui/sample_project.sh
source "$REPO/tests/support/ui/sample_project.sh"
for tool in xmllint ffprobe ffmpeg espeak-ng sox soxi; do command -v "$tool" >/dev/null || xk_missing "$tool"; done

if [ "$PART" = random ]; then
  # shellcheck source=../../support/ui/monkey_actions.sh
  source "$REPO/tests/support/ui/monkey_actions.sh"
  xk_setup_home
  trap 'xk_cleanup' EXIT
  xk_processed_review
  MONKEY_SEED=20261215
  MONKEY_STAYS=1
  RANDOM=$MONKEY_SEED
  monkey_run 90
  # Sheets the input opened close before the quit; Escape closes each.
  for try in 1 2 3 4 5 6 7 8 9 10; do
    other=$(monkey_other_window) || break
    xdotool windowfocus --sync "$other" 2>/dev/null && xk_key Escape
    xk_wait 15 "window $other to close on Escape" eval '! xk_other_windows | grep -qx "$other"'
  done
  xk_quit
  echo "walk: random input ok, 90 actions (seed $MONKEY_SEED)"
  exit 0
fi
# The real DTD lives beside the repository, never in it.
DTD_SOURCE="$REPO/../shared/fcpxml/FCPXMLv1_13.dtd"
[ -f "$DTD_SOURCE" ] || xk_missing "the FCPXML DTD ($DTD_SOURCE)"

mkdir -p "$SHOTS"
SHOTS="$(cd "$SHOTS" && pwd)"
# The shots go to a folder of this run's (beside its home: the file dialogs
# show the home's folders), and replace the folder given's whole when the
# walk ends: walks of one build folder may run together.
XK_SHOTS="$(mktemp -d)"
publish_shots() {
  flock "$SHOTS" sh -c 'rm -f "$1"/*.png; cp "$2"/*.png "$1"/ 2>/dev/null || true' sh "$SHOTS" "$XK_SHOTS"
  rm -rf "$XK_SHOTS"
}
xk_setup_home
trap 'publish_shots; xk_cleanup' EXIT
cp "$DTD_SOURCE" "$XK_HOME/FCPXMLv1_13.dtd"

WALK_START=$(date +%s%N)
STEP_START=$WALK_START
STEP=""
step() {
  local now
  now=$(date +%s%N)
  [ -z "$STEP" ] || printf 'walk: %-22s %5d ms\n' "$STEP" $(((now - STEP_START) / 1000000))
  STEP="$1"
  STEP_START=$now
}

step "sample footage"
xk_sample_footage
FOOTAGE="$XK_FOOTAGE"

step "sign in"
xk_sign_in

step "new project"
xk_new_project "Morning walk"

step "import footage"
xk_import_footage

step "process"
xk_start_processing

step "pause and resume"
# The service pauses the job (with a pause record, as when it ran out of
# credit); the card then offers Resume, under the card's name, below the
# banner that tells of the pause.
# The job is named once kavri first asks after it, a moment after creating it.
job_id() { xk_requests | sed -n 's|.*"path":"/v1/jobs/\([^/"]*\)".*|\1|p' | head -n 1 | grep .; }
xk_wait 30 "the first question about the job" job_id
JOB=$(job_id)
curl -fsS -o /dev/null -H "X-Admin-Token: $XK_ADMIN" -H 'Content-Type: application/json' \
  --data '{"with_record":true}' "$XK_ORIGIN/_admin/jobs/$JOB/pause" || xk_fail "the service did not pause the job"
xk_wait 60 "the paused project" xk_project_status paused
xk_shot 05a-paused
xk_focus
xdotool mousemove 330 530 click 1
xk_wait 15 "the resume request" xk_requested POST "/v1/jobs/$JOB/resume"
# The banner's close button, so the grid sits where it did.
xdotool mousemove 1221 103 click 1
xk_finish_processing
EDITS="$XK_EDITS"

step "open review and play"
xk_open_review
# Playing: the player reports a playhead a second past where it started.
PLAYED_FROM=$(sed -n 's/^kavri.player: playing at \([0-9.]*\).*/\1/p' "$XK_ERR" | head -n 1)
played_a_second() {
  sed -n 's/^kavri.player: playhead at \([0-9.]*\).*/\1/p' "$XK_ERR" \
    | awk -v from="$PLAYED_FROM" '$1 >= from + 1 { found = 1 } END { exit !found }'
}
xk_wait 30 "a second of playback" played_a_second
xk_shot 08-playing
xk_key space
xk_wait 15 "the pause" grep -q 'kavri.player: paused at' "$XK_ERR"

step "cut two words"
# Find selects "show you"; Esc closes the find bar, a click on the empty
# part of the transcript (under its two paragraphs) gives it the keyboard,
# and Delete cuts the selection.
xk_key ctrl+f
xk_type "show you"
xk_key Return
xk_shot 09-found
xk_key Escape
xdotool mousemove 400 420 click 1
xk_key Delete
manual_cut() { grep -A4 '"reason": "manual"' "$EDITS" 2>/dev/null | tr -d ' \n' | grep -Eq '"word_end":([0-9]+),"word_start":'; }
two_words_cut() {
  local end start
  end=$(grep -A4 '"reason": "manual"' "$EDITS" 2>/dev/null | sed -n 's/.*"word_end": \([0-9]*\).*/\1/p')
  start=$(grep -A4 '"reason": "manual"' "$EDITS" 2>/dev/null | sed -n 's/.*"word_start": \([0-9]*\).*/\1/p')
  [ -n "$end" ] && [ -n "$start" ] && [ $((end - start)) -eq 2 ]
}
xk_wait 15 "the cut of two words in the stored edits" two_words_cut
xk_shot 10-cut

step "move a boundary"
# The timeline zoomed out to fit (Ctrl+- past the last step), so a time t
# of the first clip lies at x = 16 + t * 1247 / (length of both clips).
# A right click on the pause after "videos" offers "Adjust this cut…".
xk_key ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus
TOTAL=$(for c in clip1 clip2; do ffprobe -v error -show_entries format=duration -of csv=p=0 "$FOOTAGE/$c.mp4"; done | awk '{ s += $1 } END { print s }')
PAUSE_MID=$(tr '{' '\n' <"$XK_HOME/sample/sample-manifest.json" | awk -F'[:,]' '
  /"text":"videos"/ { for (i = 1; i < NF; i++) if ($i == "\"end\"") e = $(i + 1) }
  /"text":"It"/ && e != "" && m == "" { for (i = 1; i < NF; i++) if ($i == "\"start\"") m = (e + $(i + 1)) / 2 }
  END { print m }')
X=$(awk -v t="$PAUSE_MID" -v d="$TOTAL" 'BEGIN { printf "%d", 16 + t * 1247 / d }')
xdotool mousemove "$X" 670 click 3
xk_key Down Return
# Shift+Right moves the active boundary ten frames; Return is Done.
xk_key shift+Right shift+Right
xk_shot 11-adjusting
xk_key Return
boundaries() { grep -c '"edge"' "$EDITS" 2>/dev/null || true; }
xk_wait 15 "the moved boundary in the stored edits" eval '[ "$(boundaries)" -eq 1 ]'

step "undo and redo"
xk_key ctrl+z
xk_wait 15 "the undone boundary" eval '[ "$(boundaries)" -eq 0 ]'
xk_shot 12-undone
xk_key ctrl+shift+z
xk_wait 15 "the redone boundary" eval '[ "$(boundaries)" -eq 1 ]'
two_words_cut || xk_fail "undo and redo lost the cut"
xk_shot 13-redone

# Words of the transcript (the find bar closed): "ten" on the second line,
# "First" and "go" in the second paragraph; the first line's second take
# carries the sample's suggestion, whose words a click selects whole.
manual_cuts() { grep -A4 '"reason": "manual"' "$EDITS" 2>/dev/null | tr -d ' \n' | grep -o '"word_end":[0-9]*,"word_start":[0-9]*' || true; }
cut_lengths() { manual_cuts | sed 's/"word_end":\([0-9]*\),"word_start":\([0-9]*\)/\1 \2/' | awk '{ print $1 - $2 }' | sort -n | tr '\n' ' '; }
CUTS_BEFORE=$(cut_lengths)

step "double-click a word"
# A double click selects the word's sentence (the sample's words carry no
# full stops: its whole paragraph), more than the word alone; Delete cuts
# it, Ctrl+Z takes it back.
cut_words() { cut_lengths | awk '{ for (i = 1; i <= NF; i++) n += $i } END { print n + 0 }'; }
WORDS_BEFORE=$(cut_words)
xdotool mousemove 131 214 click --repeat 2 --delay 60 1
xk_key Delete
xk_wait 15 "a cut of the word's sentence" eval '[ "$(cut_words)" -gt "$((WORDS_BEFORE + 1))" ]'
xk_shot 13a-word-cut
xk_key ctrl+z
xk_wait 15 "the undone word cut" eval '[ "$(cut_lengths)" = "$CUTS_BEFORE" ]'

step "arrow keys after a click"
# A click on a word puts the playhead there, Right moves it on: played from
# the word alone and then after three Rights, the player reports the second
# start later than the first.
player_count() { grep -c "kavri.player: $1 at" "$XK_ERR" || true; }
play_from_here() {
  local plays pauses
  plays=$(player_count playing)
  pauses=$(player_count paused)
  xk_key space
  xk_wait 15 "playback" eval '[ "$(player_count playing)" -gt "$plays" ]'
  xk_key space
  xk_wait 15 "the pause" eval '[ "$(player_count paused)" -gt "$pauses" ]'
  sed -n 's/^kavri.player: playing at \([0-9.]*\).*/\1/p' "$XK_ERR" | tail -n 1
}
# Escape drops the word's selection (with one, Space plays from the
# selection's start) and leaves the playhead where the click put it.
xdotool mousemove 131 214 click 1
xk_key Escape
AT_WORD=$(play_from_here)
xdotool mousemove 131 214 click 1
xk_key Escape Right Right Right
AFTER_ARROWS=$(play_from_here)
xk_shot 13b-arrows
awk -v a="$AFTER_ARROWS" -v w="$AT_WORD" 'BEGIN { exit !(a > w) }' \
  || xk_fail "the arrows did not move the playhead on (from $AT_WORD to $AFTER_ARROWS)"

step "select then timeline"
# Shift+click selects from "First" to "go"; a click on the timeline then
# moves the playhead and a drag there marks a range, which Delete cuts.
xdotool mousemove 53 261 click 1 keydown shift mousemove 288 261 click 1 keyup shift
xk_shot 13c-selected
xdotool mousemove 300 680 click 1
xdotool mousemove 900 680 mousedown 1 mousemove 950 680 mousemove 1000 680 mouseup 1
xk_key Delete
xk_wait 15 "the range cut" eval '[ "$(manual_cuts | grep -c .)" -gt "$(echo $CUTS_BEFORE | wc -w)" ]'
xk_shot 13d-range-cut
xk_key ctrl+z
xk_wait 15 "the undone range cut" eval '[ "$(cut_lengths)" = "$CUTS_BEFORE" ]'
cp "$EDITS" "$XK_HOME/edits-before-quit.json"

step "quit and relaunch"
xk_quit
ME_BEFORE=$(xk_answered GET /v1/me | grep -c .)
xk_start_kavri
xk_wait 30 "GET /v1/me after the relaunch" xk_more_requests "$ME_BEFORE" GET /v1/me
xk_open_review
xk_key space
xk_wait 15 "the pause" grep -q 'kavri.player: paused at' "$XK_ERR"
xk_shot 14-relaunched
cmp -s "$EDITS" "$XK_HOME/edits-before-quit.json" || xk_fail "the stored edits changed across the relaunch"

step "export FCPXML"
# The Export button sits at the files bar's right end (16 px margin): a
# click opens its menu; the first entry's submenu ends with "Save as File…".
EXPORTS="$XK_HOME/exports"
mkdir -p "$EXPORTS"
# The files in the exports folder but the one named, a path a line (kavri
# writes each under a hidden name first, ".kavri-….part").
exports_but() { find "$EXPORTS" -maxdepth 1 -type f ! -name '.*' ! -path "${1:-}" | sort; }
# save_as PATH SHOT WHAT SECONDS [EARLIER]: PATH typed into the save dialog;
# the file of that path, beside the EARLIER one, within SECONDS.
save_as() {
  xk_wait 15 "the save dialog" xk_named_window '^Save'
  xk_focus '^Save'
  xk_key ctrl+a
  xk_type "$1"
  xk_shot "$2"
  # Return may first close the name completer's list.
  xk_press_until -w '^Save' Return "closed save dialog" xk_no_named_window '^Save'
  xk_took "$4" "$3" "$1" exports_but "${5:-}"
}
xk_focus
xdotool mousemove 1235 86 click 1
xk_key Down Right Down
xk_shot 15-export-menu
xk_key Return
save_as "$EXPORTS/Morning walk.fcpxml" 16-save-fcpxml "FCPXML's path" 60
xk_wait 60 "the FCPXML file" test -s "$EXPORTS/Morning walk.fcpxml"
(cd "$XK_HOME" && xmllint --noout --dtdvalid FCPXMLv1_13.dtd "$EXPORTS/Morning walk.fcpxml") \
  || xk_fail "the FCPXML does not validate against the DTD"

# The first export asks how it went; Esc closes the sheet without an answer.
xk_wait 15 "the rating sheet" xk_named_window '^How was it\?$'
xk_shot 17-rating
xk_press_until -w '^How was it\?$' Escape "closed rating sheet" xk_no_named_window '^How was it\?$'

step "export MP4"
xk_focus
xdotool mousemove 1235 86 click 1
# The second entry's submenu starts with the source's own size.
xk_key Down Down Right Return
save_as "$EXPORTS/Morning walk.mp4" 18-save-mp4 "MP4's path" 180 "$EXPORTS/Morning walk.fcpxml"
xk_wait 180 "the MP4 file" test -s "$EXPORTS/Morning walk.mp4"
xk_shot 19-rendered
MP4_SECONDS=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$EXPORTS/Morning walk.mp4")
# What the cut keeps: the FCPXML sequence's duration ("N/Ds" or "Ns").
KEPT=$(sed -n 's/.*<sequence[^>]* duration="\([0-9/]*\)s".*/\1/p' "$EXPORTS/Morning walk.fcpxml" | head -n 1)
KEPT_SECONDS=$(awk -v r="$KEPT" 'BEGIN { n = split(r, p, "/"); printf "%.6f", n == 2 ? p[1] / p[2] : p[1] }')
awk -v a="$MP4_SECONDS" -v b="$KEPT_SECONDS" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 1 / 25 + 1e-6) }' \
  || xk_fail "the MP4 lasts $MP4_SECONDS s, the kept material $KEPT_SECONDS s"
echo "walk: the MP4 lasts $MP4_SECONDS s, the kept material $KEPT_SECONDS s"

step "adjust with a card open"
# A click on "today" opens the suggestion's card once the double-click
# interval has run out; one quick click on the selection bar's "Adjust cut"
# (the bar centred under the transcript) closes the card and starts the
# adjustment, whose move a click on Done stores and Ctrl+Z takes back.
# (Return would accept the suggestion still in focus, as the screen's key.)
xk_focus
xdotool mousemove 301 187 click 1
xk_wait 15 "the suggestion's card after one click on today" xk_card_open
xdotool mousemove 525 541 click 1
xk_wait 15 "the card closed by the click on Adjust cut" eval '! xk_card_open'
xk_key shift+Left
xdotool mousemove 870 596 click 1
xk_wait 15 "the move made after one click on Adjust" eval '[ "$(boundaries)" -eq 2 ]'
xk_key ctrl+z
xk_wait 15 "the undone move" eval '[ "$(boundaries)" -eq 1 ]'

xk_quit
step ""

# The screenshots judged against the reference walk (compare_shots.sh: the
# regions reference/masks.txt lists blanked, a few pixels' tolerance); a
# mismatch leaves the actual picture and a diff beside the shots.
REFERENCES="$HERE/reference"
if [ "${KAVRI_UPDATE_REFERENCES:-0}" = "1" ]; then
  rm -f "$REFERENCES"/*.png
  mkdir -p "$REFERENCES"
  cp "$XK_SHOTS"/*.png "$REFERENCES/"
fi
bash "$HERE/compare_shots.sh" "$XK_SHOTS" "$REFERENCES" || xk_fail "the screenshots differ from the reference walk (see $SHOTS)"
echo "walk: ok in $((($(date +%s%N) - WALK_START) / 1000000)) ms (screenshots in $SHOTS)"
