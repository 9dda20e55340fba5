# Random input for the real kavri window, one action at a time, drawn from
# bash's RANDOM (seed it for a run that replays). Sourced after
# xvfb_kavri.sh; the review of a processed project should be open. Each
# action is appended to MONKEY_LOG; after each, kavri must still run and its
# standard error must hold no sanitizer report.

MONKEY_LOG=()
MONKEY_FAULTS=0
# The screen kavri's window fills (xvfb_kavri.sh's default).
MONKEY_W=1280
MONKEY_H=820

MONKEY_KEYS=(Left Right Up Down shift+Left shift+Right shift+Up shift+Down ctrl+Left ctrl+Right
  ctrl+shift+Left ctrl+shift+Right space Return Escape Delete BackSpace Tab shift+Tab ctrl+z ctrl+shift+z
  ctrl+f ctrl+minus ctrl+plus ctrl+equal ctrl+a ctrl+c ctrl+v ctrl+x ctrl+s ctrl+e ctrl+comma
  Home End Page_Up Page_Down a e s x j k l m 1 2 0 9 question slash F2)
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
  echo "$SCRIPT_NAME: $1 (seed $MONKEY_SEED)" >&2
  echo "$SCRIPT_NAME: the last actions:" >&2
  printf '  %s\n' "${MONKEY_LOG[@]}" >&2
  xk_fail "$1"
}

# Any kavri of the run: the one under test, and the second ones that hand
# links over.
monkey_sanitizer_report() {
  grep -qE 'ERROR: AddressSanitizer|runtime error:|LeakSanitizer' "$XK_ERR" "$XK_HOME/ping.err" \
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

# A window of kavri's other than the main one (a sheet, an Open or Save
# dialog), if one shows.
monkey_other_window() {
  local main
  main=$(xk_window) || return 1
  xdotool search --all --onlyvisible --pid "$XK_KAVRI" --name . 2>/dev/null | grep -vx "$main" | head -n 1 | grep .
}

# One random action.
monkey_act() {
  local other
  if other=$(monkey_other_window) && [ $((RANDOM % 10)) -lt 8 ]; then
    monkey_note "Escape on $(xdotool getwindowname "$other" 2>/dev/null)"
    xdotool windowfocus --sync "$other" 2>/dev/null && xk_key Escape
    return 0
  fi
  if [ -z "$other" ]; then xk_focus; fi
  local x y x2 y2 key
  # Never $(...) around RANDOM: a subshell's draws are lost to the sequence.
  x=$((RANDOM % MONKEY_W))
  y=$((RANDOM % MONKEY_H))
  case $((RANDOM % 20)) in
  0 | 1 | 2 | 3 | 4)
    monkey_note "click $x $y"
    xdotool mousemove "$x" "$y" click 1
    ;;
  5 | 6)
    monkey_note "double click $x $y"
    xdotool mousemove "$x" "$y" click --repeat 2 --delay 60 1
    ;;
  7)
    monkey_note "triple click $x $y"
    xdotool mousemove "$x" "$y" click --repeat 3 --delay 60 1
    ;;
  8)
    monkey_note "right click $x $y"
    xdotool mousemove "$x" "$y" click 3
    ;;
  9 | 10)
    x2=$((RANDOM % MONKEY_W))
    y2=$((RANDOM % MONKEY_H))
    monkey_note "drag $x $y to $x2 $y2"
    xdotool mousemove "$x" "$y" mousedown 1 mousemove $(((x + x2) / 2)) $(((y + y2) / 2)) \
      mousemove "$x2" "$y2" mouseup 1
    ;;
  11)
    monkey_note "wheel at $x $y"
    xdotool mousemove "$x" "$y" click $((4 + RANDOM % 2))
    ;;
  12)
    if [ $((RANDOM % 4)) -eq 0 ]; then monkey_fault; else monkey_keys; fi
    ;;
  *) monkey_keys ;;
  esac
}

monkey_keys() {
  local n=$((1 + RANDOM % 3)) keys=() i
  for ((i = 0; i < n; i++)); do keys+=("${MONKEY_KEYS[RANDOM % ${#MONKEY_KEYS[@]}]}"); done
  monkey_note "keys ${keys[*]}"
  xk_key "${keys[@]}"
}

# A fault of the service for the next few matching requests.
monkey_fault() {
  local route kind times
  route=${MONKEY_FAULT_ROUTES[RANDOM % ${#MONKEY_FAULT_ROUTES[@]}]}
  kind=${MONKEY_FAULT_KINDS[RANDOM % ${#MONKEY_FAULT_KINDS[@]}]}
  times=$((1 + RANDOM % 5))
  monkey_note "fault $route $kind x$times"
  curl -fsS -o /dev/null -H "X-Admin-Token: $XK_ADMIN" -H 'Content-Type: application/json' \
    --data "[{\"method\":\"${route%% *}\",\"path\":\"${route#* }\",\"times\":$times,$kind}]" \
    "$XK_ORIGIN/_admin/faults" || monkey_fail "the service refused a fault"
  MONKEY_FAULTS=$((MONKEY_FAULTS + 1))
}

# monkey_run N: N random actions, each checked.
monkey_run() {
  local i
  for ((i = 0; i < $1; i++)); do
    monkey_act
    monkey_check
  done
}
