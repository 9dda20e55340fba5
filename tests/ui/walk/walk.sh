#!/usr/bin/env bash
# The whole workflow in the window, as a person does it, with the real kavri
# on an X server of its own (Xvfb) against the local stand-in service and the
# sample footage of scripts/make-sample-project.sh. Each step is checked
# through the service's request log, the files on disk and kavri's standard
# error, never through pixels; each leaves a screenshot in the folder given,
# to be looked at beside the reference walk in tests/ui/walk/reference
# (KAVRI_UPDATE_REFERENCES=1 replaces those).
# Usage: walk.sh <kavri> <kavri-local-service> <screenshot-folder>
set -euo pipefail
KAVRI="$1"
SERVICE="$2"
SHOTS="$3"
SCRIPT_NAME="walk"
HERE="$(cd "$(dirname "$0")" && pwd)"
REPO="$(cd "$HERE/../../.." && pwd)"
# shellcheck source=../../support/ui/xvfb_kavri.sh
source "$REPO/tests/support/ui/xvfb_kavri.sh"
xk_enter_x "$0" "$@"
for tool in xmllint ffprobe ffmpeg espeak-ng sox soxi; do command -v "$tool" >/dev/null || xk_missing "$tool"; done
# The real DTD lives beside the repository, never in it.
DTD_SOURCE="$REPO/../shared/fcpxml/FCPXMLv1_13.dtd"
[ -f "$DTD_SOURCE" ] || xk_missing "the FCPXML DTD ($DTD_SOURCE)"

mkdir -p "$SHOTS"
XK_SHOTS="$(cd "$SHOTS" && pwd)"
rm -f "$XK_SHOTS"/*.png
xk_setup_home
trap 'xk_cleanup' EXIT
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
# Made once per build folder (its test data), copied for this walk alone.
SAMPLE_CACHE="$(bash "$REPO/tests/support/sample_project.sh" "${KAVRI_TEST_DATA:-${TMPDIR:-/tmp}/kavri-testdata}" 2>/dev/null)"
cp -r "$SAMPLE_CACHE" "$XK_HOME/sample"
FOOTAGE="$XK_HOME/sample/footage"
xk_start_service --sample-manifest "$XK_HOME/sample/sample-manifest.json"
STATE() { cat "$XDG_DATA_HOME"/Kavri/accounts/*/state.json 2>/dev/null; }
has_files() {
  local name
  for name in "$@"; do STATE | grep -qF "\\/$name\"" || return 1; done
}

step "sign in"
export QT_LOGGING_RULES="kavri.player.debug=true"
xk_start_kavri
# Return on the sign-in screen opens the browser; the screen may still be
# finding out whether a session is stored, so Return again until it does.
xk_press_until Return "browser's sign-in page" grep -q '/login/?app=1&' "$XK_HOME/opened"
xk_shot 01-sign-in
xk_wait 30 "GET /v1/me" xk_requested GET /v1/me
xk_shot 02-projects

step "new project"
# The keyboard starts on the top bar's Projects tab: Style profiles,
# Feedback, the account chip, the grid, the banner's button, New Project.
xk_focus
xk_key Tab Tab Tab Tab Tab Tab space
xk_wait 15 "the New Project sheet" xk_named_window '^New Project$'
xk_focus '^New Project$'
xk_type "Morning walk"
xk_shot 03-new-project
xk_key Return
xk_wait 15 "the stored project" xk_stored_project "Morning walk"

step "import footage"
# The footage sheet: Tab reaches A-roll's Browse…, then External audio's.
xk_wait 15 "the footage sheet" xk_named_window '^Add footage$'
xk_focus '^Add footage$'
xk_key Tab space
# Qt's own file dialog: the folder, then both camera clips by name.
xk_wait 15 "the file dialog" xk_named_window '^Open$'
xk_focus '^Open$'
xk_type "$FOOTAGE/"
xk_key Return
xk_type '"clip1.mp4" "clip2.mp4"'
xk_shot 04-file-dialog
xk_key Return
xk_wait 15 "the camera clips in the project" has_files clip1.mp4 clip2.mp4
xk_wait 15 "the file dialog to close" xk_no_named_window '^Open$'
xk_focus '^Add footage$'
xk_key Tab space
xk_wait 15 "the file dialog" xk_named_window '^Open$'
xk_focus '^Open$'
xk_type "$FOOTAGE/mic.wav"
xk_key Return
xk_wait 15 "the microphone in the project" has_files mic.wav
xk_wait 15 "the file dialog to close" xk_no_named_window '^Open$'

step "process"
# Return starts processing once every file has been checked.
files_checked() { [ "$(STATE | grep -c '"state": "ok"')" -eq 3 ]; }
xk_wait 60 "the three files checked" files_checked
xk_shot 05-footage
xk_focus '^Add footage$'
xk_key Return
xk_wait 15 "processing to start" eval 'STATE | grep -q "\"status\": \"processing\""'
xk_wait 60 "the analysis upload" xk_requested POST /v1/uploads
xk_wait 60 "the cloud job" xk_requested POST /v1/jobs
# The card's progress climbs while the cloud job runs.
progress() { STATE | sed -n 's/.*"progressFraction": \([0-9.]*\).*/\1/p' | head -n 1; }
mid_progress() { awk -v p="$(progress)" 'BEGIN { exit !(p > 0.2 && p < 0.9) }'; }
xk_wait 240 "progress past a fifth" mid_progress
FIRST_PROGRESS=$(progress)
xk_shot 06-processing
xk_wait 240 "the project to be ready" eval 'STATE | grep -q "\"status\": \"ready\""'
awk -v p="$FIRST_PROGRESS" 'BEGIN { exit !(p > 0 && p < 1) }' || xk_fail "no progress was shown"
xk_shot 07-ready
PROJECT_FOLDER=$(dirname "$(ls "$XDG_DATA_HOME"/Kavri/accounts/*/projects/*/c3_cuts.json)")
EDITS="$PROJECT_FOLDER/review_edits.json"

step "open review and play"
# A click on the project's card, the first after New Project in the grid
# (32 px margins, cards 230 px wide and 16 apart, the grid under the banner).
xk_focus
xdotool mousemove 394 320 click 1
# Space is the preview's play button; the player says when it plays
# (kavri.player's debug lines). Pressed again while the review still loads.
xk_press_until space "playback" grep -q 'kavri.player: playing at' "$XK_ERR"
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
cp "$EDITS" "$XK_HOME/edits-before-quit.json"

step "quit and relaunch"
xk_quit
ME_BEFORE=$(xk_answered GET /v1/me | grep -c .)
xk_start_kavri
xk_wait 30 "GET /v1/me after the relaunch" xk_more_requests "$ME_BEFORE" GET /v1/me
xk_focus
xdotool mousemove 394 320 click 1
xk_press_until space "playback after the relaunch" grep -q 'kavri.player: playing at' "$XK_ERR"
xk_key space
xk_wait 15 "the pause" grep -q 'kavri.player: paused at' "$XK_ERR"
xk_shot 14-relaunched
cmp -s "$EDITS" "$XK_HOME/edits-before-quit.json" || xk_fail "the stored edits changed across the relaunch"

step "export FCPXML"
# The Export button sits at the files bar's right end (16 px margin): a
# click opens its menu; the first entry's submenu ends with "Save as File…".
EXPORTS="$XK_HOME/exports"
mkdir -p "$EXPORTS"
save_as() {
  xk_wait 15 "the save dialog" xk_named_window '^Save'
  xk_focus '^Save'
  xk_key ctrl+a
  xk_type "$1"
  xk_shot "$2"
  # Return may first close the name completer's list.
  xk_press_until -w '^Save' Return "closed save dialog" xk_no_named_window '^Save'
}
xk_focus
xdotool mousemove 1235 86 click 1
xk_key Down Right Down
xk_shot 15-export-menu
xk_key Return
save_as "$EXPORTS/Morning walk.fcpxml" 16-save-fcpxml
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
save_as "$EXPORTS/Morning walk.mp4" 18-save-mp4
xk_wait 180 "the MP4 file" test -s "$EXPORTS/Morning walk.mp4"
xk_shot 19-rendered
MP4_SECONDS=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$EXPORTS/Morning walk.mp4")
# What the cut keeps: the FCPXML sequence's duration ("N/Ds" or "Ns").
KEPT=$(sed -n 's/.*<sequence[^>]* duration="\([0-9/]*\)s".*/\1/p' "$EXPORTS/Morning walk.fcpxml" | head -n 1)
KEPT_SECONDS=$(awk -v r="$KEPT" 'BEGIN { n = split(r, p, "/"); printf "%.6f", n == 2 ? p[1] / p[2] : p[1] }')
awk -v a="$MP4_SECONDS" -v b="$KEPT_SECONDS" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 1 / 25 + 1e-6) }' \
  || xk_fail "the MP4 lasts $MP4_SECONDS s, the kept material $KEPT_SECONDS s"
echo "walk: the MP4 lasts $MP4_SECONDS s, the kept material $KEPT_SECONDS s"
xk_quit
step ""

# The screenshots beside the reference walk, compared loosely (fonts and
# timing differ): the distance is printed for a person, never judged here.
REFERENCES="$HERE/reference"
if [ "${KAVRI_UPDATE_REFERENCES:-0}" = "1" ]; then
  rm -f "$REFERENCES"/*.png
  mkdir -p "$REFERENCES"
  cp "$XK_SHOTS"/*.png "$REFERENCES/"
fi
for shot in "$XK_SHOTS"/*.png; do
  reference="$REFERENCES/$(basename "$shot")"
  if [ -f "$reference" ]; then
    # compare ends with 1 when the pictures differ at all: only its figure counts here.
    distance=$({ compare -metric RMSE -resize 25% "$shot" "$reference" null: 2>&1 || true; } | sed -n 's/.*(\(.*\)).*/\1/p')
    printf 'walk: %-24s differs from the reference by %s\n' "$(basename "$shot")" "${distance:-?}"
  else
    printf 'walk: %-24s has no reference\n' "$(basename "$shot")"
  fi
done
echo "walk: ok in $((($(date +%s%N) - WALK_START) / 1000000)) ms (screenshots in $XK_SHOTS)"
