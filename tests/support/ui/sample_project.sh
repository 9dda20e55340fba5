# The steps that bring the real kavri to a processed sample project, as a
# person takes them: sample footage, sign in, a new project, its footage
# imported, processing. Shared by the walk and the random-input run; sourced
# after xvfb_kavri.sh, once xk_setup_home has run. Each leaves its
# screenshots when XK_SHOTS is set.

xk_state() { cat "$XDG_DATA_HOME"/Kavri/accounts/*/state.json 2>/dev/null; }

# The sample footage in $XK_HOME/sample, and the service that knows it.
xk_sample_footage() {
  # Made once per build folder (its test data), copied for this run alone.
  local cached
  cached="$(bash "$REPO/tests/support/sample_project.sh" "${KAVRI_TEST_DATA:-${TMPDIR:-/tmp}/kavri-testdata}" 2>/dev/null)"
  cp -r "$cached" "$XK_HOME/sample"
  XK_FOOTAGE="$XK_HOME/sample/footage"
  xk_start_service --sample-manifest "$XK_HOME/sample/sample-manifest.json"
}

xk_sign_in() {
  export QT_LOGGING_RULES="kavri.player.debug=true;kavri.review.debug=true"
  xk_start_kavri
  # Return on the sign-in screen opens the browser; the screen may still be
  # finding out whether a session is stored, so Return again until it does.
  # No screenshot here: the screen is then between its start and the card,
  # at a moment that differs from run to run.
  xk_press_until Return "browser's sign-in page" grep -q '/login/?app=1&' "$XK_HOME/opened"
  xk_wait 30 "GET /v1/me" xk_requested GET /v1/me
  # The answer comes before the screen changes, a while before on a slow
  # (sanitized) build: the shot waits for the top bar's selected Projects tab.
  xk_wait 30 "the projects screen" xk_pixel_is "${XK_TAB_X:-600}" 36 '#3A2525'
  xk_shot 02-projects
}

# xk_pixel_is X Y COLOUR: the screen shows COLOUR ("#RRGGBB") at X, Y.
xk_pixel_is() {
  import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | tail -n 1 | grep -qi "$3"
}

# xk_new_project NAME
xk_new_project() {
  # The keyboard starts on the top bar's Projects tab: Style profiles,
  # Feedback, the account chip, the grid, the banner's button, New Project.
  xk_focus
  xk_key Tab Tab Tab Tab Tab Tab space
  xk_wait 15 "the New Project sheet" xk_named_window '^New Project$'
  xk_focus '^New Project$'
  xk_type "$1"
  xk_shot 03-new-project
  xk_key Return
  xk_took 15 "project's name" "$1" xk_stored names
}

xk_import_footage() {
  # The footage sheet: Tab reaches A-roll's Browse…, then External audio's.
  xk_wait 15 "the footage sheet" xk_named_window '^Add footage$'
  xk_focus '^Add footage$'
  xk_key Tab space
  # Qt's own file dialog: the folder, then both camera clips by name.
  xk_wait 15 "the file dialog" xk_named_window '^Open$'
  xk_focus '^Open$'
  xk_type "$XK_FOOTAGE/"
  xk_key Return
  xk_type '"clip1.mp4" "clip2.mp4"'
  xk_shot 04-file-dialog
  xk_key Return
  xk_took 15 "camera clips' folder and names" "$XK_FOOTAGE/clip1.mp4"$'\n'"$XK_FOOTAGE/clip2.mp4" \
    xk_stored files a_roll
  xk_wait 15 "the file dialog to close" xk_no_named_window '^Open$'
  xk_focus '^Add footage$'
  xk_key Tab space
  xk_wait 15 "the file dialog" xk_named_window '^Open$'
  xk_focus '^Open$'
  xk_type "$XK_FOOTAGE/mic.wav"
  xk_key Return
  xk_took 15 "microphone's path" "$XK_FOOTAGE/mic.wav" xk_stored files external_audio
  xk_wait 15 "the file dialog to close" xk_no_named_window '^Open$'
}

xk_progress() { xk_state | sed -n 's/.*"progressFraction": \([0-9.]*\).*/\1/p' | head -n 1; }
xk_mid_progress() { awk -v p="$(xk_progress)" 'BEGIN { exit !(p > 0.2 && p < 0.9) }'; }
xk_files_checked() { [ "$(xk_state | grep -c '"state": "ok"')" -eq 3 ]; }
xk_project_status() { xk_state | grep -q "\"status\": \"$1\""; }

# Starts processing and waits for the cloud job to be under way.
xk_start_processing() {
  # Return starts processing once every file has been checked.
  xk_wait 60 "the three files checked" xk_files_checked
  xk_shot 05-footage
  xk_focus '^Add footage$'
  xk_key Return
  xk_wait 15 "processing to start" xk_project_status processing
  xk_wait 60 "the analysis upload" xk_requested POST /v1/uploads
  xk_wait 60 "the cloud job" xk_requested POST /v1/jobs
}

# Waits for the processed project; the card's progress climbs meanwhile.
xk_finish_processing() {
  xk_wait 240 "progress past a fifth" xk_mid_progress
  local first
  first=$(xk_progress)
  xk_shot 06-processing
  xk_wait 240 "the project to be ready" xk_project_status ready
  awk -v p="$first" 'BEGIN { exit !(p > 0 && p < 1) }' || xk_fail "no progress was shown"
  xk_shot 07-ready
  XK_PROJECT_FOLDER=$(dirname "$(ls "$XDG_DATA_HOME"/Kavri/accounts/*/projects/*/c3_cuts.json)")
  XK_EDITS="$XK_PROJECT_FOLDER/review_edits.json"
}

# Opens the review with a click on the project's card, the first after New
# Project in the grid (32 px margins, cards 230 px wide and 16 apart, the
# grid under the banner), and waits until Space plays there.
xk_open_review() {
  xk_focus
  xdotool mousemove 394 320 click 1
  # Space is the preview's play button; the player says when it plays
  # (kavri.player's debug lines). Pressed again while the review still loads.
  xk_press_until space "playback" grep -q 'kavri.player: playing at' "$XK_ERR"
}

# From nothing to the sample project processed and its review playing.
xk_processed_review() {
  xk_sample_footage
  xk_sign_in
  xk_new_project "Morning walk"
  xk_import_footage
  xk_start_processing
  xk_finish_processing
  xk_open_review
}
