# Random input for the real kavri window, one action at a time, drawn from
# bash's RANDOM (seed it for a run that replays). Sourced after
# xvfb_kavri.sh; the review of a processed project should be open. Each
# action is appended to MONKEY_LOG; after each, kavri must still run, its
# standard error must hold no sanitizer report, and the suggestion decisions
# must be ones the run made (see monkey_check_decisions).
#
# Replay: every step draws the same MONKEY_DRAWS numbers, whatever kavri
# shows, and the action is planned from those draws alone (monkey_plan). A
# sheet that shows a step later than in another run changes that step's
# action only, never the ones after it. monkey_list prints the plan of a seed
# without a display, so a test can compare two runs of one seed.

MONKEY_LOG=()
MONKEY_FAULTS=0
MONKEY_STEP=0
# The screen's size; monkey_screen reads it from the display.
MONKEY_W=1280
MONKEY_H=820
# Set to 1 for no quitting or going back (a short slice inside another script).
MONKEY_STAYS=${MONKEY_STAYS:-0}
MONKEY_DRAWS=15

MONKEY_KEYS=(Left Right Up Down shift+Left shift+Right shift+Up shift+Down ctrl+Left ctrl+Right
  ctrl+shift+Left ctrl+shift+Right space Return Escape Delete BackSpace Tab shift+Tab ctrl+z ctrl+shift+z
  ctrl+f ctrl+minus ctrl+plus ctrl+equal ctrl+a ctrl+c ctrl+v ctrl+x ctrl+s ctrl+e ctrl+comma
  Home End Page_Up Page_Down a e s x j k l m 1 2 0 9 question slash F2)
# What is typed into a field before quitting or going back.
MONKEY_WORDS=(fo the um 1:0 12 x "show you" pause)
# Faults a run may meet for a few requests: errors, slow answers, dropped
# connections, on the routes the review and the projects screen use.
MONKEY_FAULT_ROUTES=("GET /v1/me" "GET /v1/jobs/*" "POST /v1/jobs" "POST /v1/uploads" "POST /v1/events"
  "GET /v1/profiles" "POST /v1/feedback" "GET /v1/credits")
MONKEY_FAULT_KINDS=('"status":500' '"status":503' '"status":401' '"delay_ms":3000' '"drop":true'
  '"status":200,"body":"{"' '"status":429,"headers":{"Retry-After":"1"}')
monkey_note() {
  MONKEY_LOG+=("$*")
  if [ "${#MONKEY_LOG[@]}" -gt 20 ]; then MONKEY_LOG=("${MONKEY_LOG[@]:1}"); fi
}

monkey_fail() {
  echo "$SCRIPT_NAME: $1 (seed $MONKEY_SEED, step $MONKEY_STEP)" >&2
  echo "$SCRIPT_NAME: the last actions:" >&2
  printf '  %s\n' "${MONKEY_LOG[@]}" >&2
  xk_fail "$1"
}

# xdotool, and a failed call ends the run with the seed and the last actions.
monkey_xdo() { xdotool "$@" || monkey_fail "xdotool $* failed"; }

monkey_screen() {
  local geometry
  geometry=$(xdotool getdisplaygeometry) || monkey_fail "xdotool could not read the screen's size"
  MONKEY_W=${geometry% *}
  MONKEY_H=${geometry#* }
}

# Any kavri of the run: the ones under test (one per launch), and the second
# ones that hand links over.
monkey_sanitizer_report() {
  grep -qE 'ERROR: AddressSanitizer|runtime error:|LeakSanitizer' "$XK_HOME"/kavri-*.err "$XK_HOME/ping.err" \
    "$XK_HOME/handoff.err" 2>/dev/null
}

monkey_check() {
  if ! kill -0 "$XK_KAVRI" 2>/dev/null; then
    local status=0
    wait "$XK_KAVRI" || status=$?
    monkey_fail "kavri ended with status $status"
  fi
  if monkey_sanitizer_report; then monkey_fail "a sanitizer report in kavri's standard error"; fi
}

monkey_other_window() { xk_other_windows | head -n 1 | grep .; }

# The decisions stored for the open project, one "accepted ID" or
# "rejected ID" a line.
monkey_decisions() {
  local file="${XK_PROJECT_FOLDER:-}/suggestion_decisions.json" verdict
  [ -f "$file" ] || return 0
  for verdict in accepted rejected; do
    tr -d ' \n' <"$file" | sed -n "s/.*\"$verdict\":\[\([^]]*\)\].*/\1/p" | tr ',' '\n' | tr -d '"' \
      | awk -v verdict="$verdict" 'NF { print verdict " " $0 }'
  done | sort
}

# The rule for decisions. A suggestion card, while it is on screen, has the
# keys, and a click beside it closes it before going where it was aimed: only
# the card's keys and buttons decide its suggestion. kavri's log tells when
# each card shows (before it can take a key) and goes (in the same handling
# as the decision that closes it, before or after storing it). Each action,
# each key for keys, is checked after it: the decisions are read, then the
# log. A new decision is one the run made when its card was open at the last
# check, or shown or closed since, or closed in the lines the last check read
# (closed just before the decision was stored); the run notes those. Undo may
# take a decision away at any time, and Redo may bring back one the run
# made; any other decision that appears (a key meant for the transcript
# deciding a suggestion whose card was not showing) fails the run. Nothing
# here depends on how soon kavri handles the input.
MONKEY_MADE=""
MONKEY_DECIDED=""
# The log the card lines below were read from, how many were read, and the
# cards that may have decided since the last check: open then, or with a
# line in what it read. An ID a line.
MONKEY_CARDS_LOG=""
MONKEY_CARDS_READ=0
MONKEY_CARDS_OPEN=""
MONKEY_CARDS_LIVE=""
# MONKEY_WATCHES_DECISIONS=0 leaves the decisions unjudged.
MONKEY_WATCHES_DECISIONS=${MONKEY_WATCHES_DECISIONS:-1}
monkey_check_decisions() {
  local now lines fresh live line kind id
  [ "$MONKEY_WATCHES_DECISIONS" = 1 ] || return 0
  now=$(monkey_decisions)
  if [ "$XK_ERR" != "$MONKEY_CARDS_LOG" ]; then # a new launch, a new log
    MONKEY_CARDS_LOG="$XK_ERR"
    MONKEY_CARDS_READ=0
    MONKEY_CARDS_OPEN=""
  fi
  lines=$(xk_card_lines)
  fresh=$(tail -n +$((MONKEY_CARDS_READ + 1)) <<<"$lines")
  MONKEY_CARDS_READ=$(grep -c . <<<"$lines" || true)
  live="$MONKEY_CARDS_LIVE$MONKEY_CARDS_OPEN"
  while read -r kind id; do
    [ -n "$id" ] || continue
    live+="$id"$'\n'
    if [ "$kind" = shown ]; then
      MONKEY_CARDS_OPEN+="$id"$'\n'
    else
      MONKEY_CARDS_OPEN=$(grep -vxF "$id" <<<"$MONKEY_CARDS_OPEN" || true)$'\n'
    fi
  done <<<"$fresh"
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    grep -qxF "$line" <<<"$MONKEY_DECIDED" && continue
    if grep -qxF "${line#* }" <<<"$live"; then
      MONKEY_MADE+="$line"$'\n'
    elif ! grep -qxF "$line" <<<"$MONKEY_MADE"; then
      monkey_fail "a suggestion was decided ($line) without its card on screen"
    fi
  done <<<"$now"
  MONKEY_DECIDED="$now"
  MONKEY_CARDS_LIVE=$(sed -n 's/^closed //p' <<<"$fresh")$'\n'
}

# Draws the step's numbers, always the same count, into MONKEY_D.
monkey_draw() {
  local i
  MONKEY_D=()
  # Never $(...) around RANDOM: a subshell's draws are lost to the sequence.
  for ((i = 0; i < MONKEY_DRAWS; i++)); do MONKEY_D+=("$RANDOM"); done
}

# monkey_plan OTHER: the action of the drawn numbers as one line, with
# OTHER=1 when a window of kavri's other than the main one shows.
monkey_plan() {
  local other="$1" d=("${MONKEY_D[@]}")
  local x=$((d[1] % MONKEY_W)) y=$((d[2] % MONKEY_H)) x2=$((d[3] % MONKEY_W)) y2=$((d[4] % MONKEY_H))
  local kind=$((d[5] % 200))
  if [ "$other" = 1 ] && [ $((d[0] % 10)) -lt 8 ]; then
    echo "escape-other"
  elif [ "$kind" -lt 50 ]; then
    echo "click $x $y"
  elif [ "$kind" -lt 70 ]; then
    echo "double $x $y"
  elif [ "$kind" -lt 80 ]; then
    echo "triple $x $y"
  elif [ "$kind" -lt 90 ]; then
    echo "right $x $y"
  elif [ "$kind" -lt 110 ]; then
    echo "drag $x $y $x2 $y2"
  elif [ "$kind" -lt 120 ]; then
    echo "wheel $x $y $((4 + d[6] % 2))"
  elif [ "$kind" -lt 130 ] && [ $((d[6] % 4)) -eq 0 ]; then
    echo "fault $((d[11] % ${#MONKEY_FAULT_ROUTES[@]})) $((d[12] % ${#MONKEY_FAULT_KINDS[@]})) $((1 + d[13] % 5))"
  elif [ "$kind" -lt 197 ] || [ "$MONKEY_STAYS" = 1 ]; then
    local n=$((1 + d[7] % 3)) keys=() i
    for ((i = 0; i < n; i++)); do keys+=("${MONKEY_KEYS[d[8 + i] % ${#MONKEY_KEYS[@]}]}"); done
    echo "keys ${keys[*]}"
  else
    # Typing in the find bar or the go-to field, then away: back to the
    # projects (two in three) or quit.
    local field=find
    [ $((d[6] % 2)) -eq 0 ] || field=goto
    local away=back
    [ "$kind" -lt 199 ] || away=quit
    echo "$away $field $((d[14] % ${#MONKEY_WORDS[@]}))"
  fi
}

# monkey_list SEED N [OTHER_AT...]: the first N actions of SEED, as if kavri
# showed another window at the steps OTHER_AT and only then.
monkey_list() {
  local seed="$1" count="$2" step
  shift 2
  RANDOM=$seed
  for ((step = 1; step <= count; step++)); do
    monkey_draw
    if [[ " $* " == *" $step "* ]]; then monkey_plan 1; else monkey_plan 0; fi
  done
}

# One random action.
monkey_act() {
  local other="" action
  MONKEY_STEP=$((MONKEY_STEP + 1))
  monkey_draw
  if grep -q . <<<"$MONKEY_CARDS_OPEN"; then monkey_note "(a suggestion card on screen)"; fi
  if other=$(monkey_other_window); then
    action=$(monkey_plan 1)
  else
    action=$(monkey_plan 0)
    monkey_focus_main
  fi
  monkey_do "$action" "$other"
  # A person's pace; the checks below hold however late kavri handles it.
  sleep 0.15
  monkey_check
  monkey_check_decisions
}

monkey_focus_main() {
  local window
  window=$(xk_window) || monkey_fail "kavri has no window"
  xdotool windowactivate "$window" 2>/dev/null || true
  monkey_xdo windowfocus --sync "$window"
}

monkey_do() {
  local words
  read -r -a words <<<"$1"
  local x="${words[1]:-}" y="${words[2]:-}"
  case "${words[0]}" in
  escape-other)
    local name
    # The window may have closed since it was seen: nothing to do then.
    if ! name=$(xdotool getwindowname "$2" 2>/dev/null); then
      monkey_note "escape on a window that closed"
      return 0
    fi
    monkey_note "Escape on $name"
    xdotool windowfocus --sync "$2" 2>/dev/null || return 0
    monkey_xdo key --delay 40 Escape
    ;;
  click)
    monkey_note "click $x $y"
    monkey_xdo mousemove "$x" "$y" click 1
    ;;
  double)
    monkey_note "double click $x $y"
    monkey_xdo mousemove "$x" "$y" click --repeat 2 --delay 60 1
    ;;
  triple)
    monkey_note "triple click $x $y"
    monkey_xdo mousemove "$x" "$y" click --repeat 3 --delay 60 1
    ;;
  right)
    monkey_note "right click $x $y"
    monkey_xdo mousemove "$x" "$y" click 3
    ;;
  drag)
    local x2="${words[3]}" y2="${words[4]}"
    monkey_note "drag $x $y to $x2 $y2"
    monkey_xdo mousemove "$x" "$y" mousedown 1 mousemove $(((x + x2) / 2)) $(((y + y2) / 2)) \
      mousemove "$x2" "$y2" mouseup 1
    ;;
  wheel)
    monkey_note "wheel at $x $y"
    monkey_xdo mousemove "$x" "$y" click "${words[3]}"
    ;;
  keys)
    monkey_note "keys ${words[*]:1}"
    # One key at a time, each checked: a key may open a card that the next
    # one answers.
    local key
    for key in "${words[@]:1}"; do
      monkey_xdo key "$key"
      sleep 0.1
      monkey_check_decisions
    done
    ;;
  fault) monkey_fault "${MONKEY_FAULT_ROUTES[words[1]]}" "${MONKEY_FAULT_KINDS[words[2]]}" "${words[3]}" ;;
  back | quit) monkey_leave_typing "${words[0]}" "${words[1]}" "${MONKEY_WORDS[words[2]]}" ;;
  *) monkey_fail "no such action: $1" ;;
  esac
}

# A fault of the service for the next few matching requests.
monkey_fault() {
  local route="$1" kind="$2" times="$3"
  monkey_note "fault $route $kind x$times"
  curl -fsS -o /dev/null -H "X-Admin-Token: $XK_ADMIN" -H 'Content-Type: application/json' \
    --data "[{\"method\":\"${route%% *}\",\"path\":\"${route#* }\",\"times\":$times,$kind}]" \
    "$XK_ORIGIN/_admin/faults" || monkey_fail "the service refused a fault"
  MONKEY_FAULTS=$((MONKEY_FAULTS + 1))
}

# monkey_leave_typing back|quit FIELD TEXT: types TEXT into the find bar
# (Ctrl+F) or the go-to field (a click on the timeline's clock, where the
# default layout puts it), then goes back to the projects (a click on the top
# bar's "Projects") or quits (Ctrl+Q) while the field is still being edited;
# then opens the review again, relaunching kavri after a quit.
monkey_leave_typing() {
  local away="$1" field="$2" text="$3"
  monkey_note "$away while typing \"$text\" in the $field field"
  if [ "$field" = find ]; then
    monkey_xdo key --delay 40 ctrl+f
  else
    monkey_xdo mousemove $((MONKEY_W - 240)) $((MONKEY_H - 224)) click 1
  fi
  monkey_xdo type --delay 20 "$text"
  if [ "$away" = back ]; then
    monkey_xdo mousemove 120 42 click 1
    monkey_check
    monkey_open_review
    return 0
  fi
  monkey_xdo key --delay 40 ctrl+q
  local until=$(($(date +%s) + 30))
  while kill -0 "$XK_KAVRI" 2>/dev/null && [ "$(date +%s)" -lt "$until" ]; do sleep 0.1; done
  if kill -0 "$XK_KAVRI" 2>/dev/null; then
    # A sheet may ask first (an export under way): the answer is no, and the
    # run carries on in the same kavri.
    local other
    other=$(monkey_other_window) || monkey_fail "kavri did not end within 30 s of Ctrl+Q"
    monkey_note "Escape on the question before quitting"
    xdotool windowfocus --sync "$other" 2>/dev/null && monkey_xdo key Escape
    return 0
  fi
  local status=0
  wait "$XK_KAVRI" || status=$?
  XK_KAVRI=""
  if monkey_sanitizer_report; then monkey_fail "a sanitizer report in kavri's standard error"; fi
  [ "$status" -eq 0 ] || monkey_fail "kavri ended with status $status on Ctrl+Q"
  xk_start_kavri
  monkey_open_review
}

# Opens the review from the projects screen (xk_open_review's click on the
# card) and waits until Space plays there once more, or until a review
# loaded with nothing kept shows (the run may have cut every word: nothing
# to play then).
monkey_plays() { grep -c 'kavri.player: playing at' "$XK_ERR" || true; }
monkey_loads() { grep -c 'kavri.player: loaded with' "$XK_ERR" || true; }
monkey_plays_more() {
  [ "$(monkey_plays)" -gt "$MONKEY_PLAYS" ] && return 0
  [ "$(monkey_loads)" -gt "$MONKEY_LOADS" ] && grep 'kavri.player: loaded with' "$XK_ERR" | tail -n 1 | grep -q ' 0 kept spans'
}
monkey_open_review() {
  MONKEY_PLAYS=$(monkey_plays)
  MONKEY_LOADS=$(monkey_loads)
  local try until
  for try in 1 2 3 4 5 6 7 8 9 10; do
    xk_window >/dev/null || monkey_fail "kavri has no window to open the review in"
    monkey_focus_main
    monkey_xdo mousemove 394 320 click 1
    monkey_xdo key space
    until=$(($(date +%s) + 3))
    while [ "$(date +%s)" -le "$until" ]; do
      if monkey_plays_more; then
        monkey_note "the review open again"
        return 0
      fi
      sleep 0.1
    done
  done
  monkey_fail "the review did not open again (no playback after a click on the project's card and Space)"
}

# monkey_run N: N random actions, each checked. The first run reads the
# screen's size and the decisions made before it.
MONKEY_BEGUN=0
monkey_run() {
  local i
  if [ "$MONKEY_BEGUN" = 0 ]; then
    monkey_screen
    MONKEY_DECIDED=$(monkey_decisions)
    MONKEY_BEGUN=1
  fi
  for ((i = 0; i < $1; i++)); do monkey_act; done
}
