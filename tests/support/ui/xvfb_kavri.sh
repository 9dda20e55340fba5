# Helpers for driving the real kavri on an X server of its own (Xvfb) against
# the local stand-in service, as a person would: keys through xdotool, a
# browser that signs in on the service's page, a secret service for the
# session. Sourced by the scripts under tests/ui/; they set KAVRI, SERVICE and
# SCRIPT_NAME first.
#
# Without a window manager nothing gives a window the keyboard: every step
# that types first focuses kavri's window itself (xdotool windowfocus, after
# a windowactivate that only a window manager would honour).

xk_missing() {
  echo "$SCRIPT_NAME: $1 is not installed" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 77
}

XK_SUPPORT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Re-runs the calling script on an X server of its own (own_x.sh) and a
# session bus of its own, with a screen the size of kavri's window.
xk_enter_x() {
  local script="$1"
  shift
  [ -z "${KAVRI_XK_IN_X:-}" ] || return 0
  local tool
  for tool in Xvfb xauth xdotool dbus-run-session gnome-keyring-daemon curl import python3; do
    command -v "$tool" >/dev/null || xk_missing "$tool"
  done
  exec bash "$XK_SUPPORT/own_x.sh" "${XK_SCREEN:-1280x820x24}" env KAVRI_XK_IN_X=1 \
    dbus-run-session -- bash "$script" "$@"
}

# A home of its own, the fake browser, an unlocked keyring.
xk_setup_home() {
  XK_HOME="$(mktemp -d)"
  mkdir -p "$XK_HOME/run" "$XK_HOME/tmp" "$XK_HOME/bin" "$XK_HOME/service"
  chmod 700 "$XK_HOME/run"
  export HOME="$XK_HOME" XDG_RUNTIME_DIR="$XK_HOME/run" XDG_DATA_HOME="$XK_HOME/data"
  export XDG_CONFIG_HOME="$XK_HOME/config" XDG_STATE_HOME="$XK_HOME/state" XDG_CACHE_HOME="$XK_HOME/cache"
  export TMPDIR="$XK_HOME/tmp" QT_QPA_PLATFORM=xcb
  xk_write_browser
  # The desktop's secret service, unlocked, so the session outlives a quit.
  printf 'walk' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  XK_KEYRING=$!
}

xk_write_browser() {
  # The browser a person would use: it opens the sign-in page, fills in an
  # e-mail address, sends the form and follows the answer's kavri: link, which
  # starts a second kavri. Under both names Qt may call.
  cat >"$XK_HOME/bin/browser" <<EOF
#!/bin/sh
echo "\$*" >>"$XK_HOME/opened"
case "\$1" in http*) ;; *) exit 0 ;; esac
origin=\$(printf '%s' "\$1" | sed 's|^\(https\?://[^/]*\).*|\1|')
curl -fsS -o "$XK_HOME/sign-in-page.html" "\$1" || exit 1
field() { sed -n "s/.*name=\"\$1\" value=\"\([^\"]*\)\".*/\1/p" "$XK_HOME/sign-in-page.html"; }
curl -sS -o /dev/null -D "$XK_HOME/sign-in-answer.txt" --data-urlencode "challenge=\$(field challenge)" \\
  --data-urlencode "state=\$(field state)" --data-urlencode "email=$XK_EMAIL" --data-urlencode action=sign_in \\
  "\$origin/login/" || exit 1
link=\$(sed -n 's/^[Ll]ocation: \(kavri:[^\r]*\).*/\1/p' "$XK_HOME/sign-in-answer.txt")
[ -n "\$link" ] || exit 1
exec "$KAVRI" "\$link" 2>>"$XK_HOME/handoff.err"
EOF
  chmod +x "$XK_HOME/bin/browser"
  cp "$XK_HOME/bin/browser" "$XK_HOME/bin/xdg-open"
  export BROWSER="$XK_HOME/bin/browser" PATH="$XK_HOME/bin:$PATH"
}

XK_EMAIL="walker@example.com"

# The local service; "$@" are extra options. Sets the addresses kavri reads.
xk_start_service() {
  coproc XK_SERVICE { exec "$SERVICE" --listen 127.0.0.1:0 --data "$XK_HOME/service" --exit-on-eof "$@"; }
  local line
  read -r -t 30 line <&"${XK_SERVICE[0]}" || xk_fail "the local service did not start"
  xk_json() { printf '%s' "$line" | sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
  export KAVRI_API_URL KAVRI_WEBSITE_URL
  KAVRI_API_URL="$(xk_json api)"
  KAVRI_WEBSITE_URL="$(xk_json website)"
  XK_ORIGIN="$(xk_json origin)"
  XK_ADMIN="$(xk_json admin_token)"
}

# The service's request log, one JSON object a line.
xk_requests() { curl -fsS -H "X-Admin-Token: $XK_ADMIN" "$XK_ORIGIN/_admin/log"; }
# xk_answered METHOD PATH: the requests to PATH the service answered with 2xx.
xk_answered() { xk_requests | grep -E "\"method\":\"$1\",\"path\":\"$2\",[^}]*\"status\":2[0-9][0-9]" || true; }
xk_requested() { xk_answered "$1" "$2" | grep -q .; }
# xk_more_requests N METHOD PATH: more than N such answered requests.
xk_more_requests() { [ "$(xk_answered "$2" "$3" | grep -c .)" -gt "$1" ]; }

# A top-level window of kavri's with this title (a regular expression).
xk_named_window() { xdotool search --all --onlyvisible --pid "$XK_KAVRI" --name "$1" | head -n 1 | grep .; }
xk_no_named_window() { ! xk_named_window "$1"; }

# The signed-in account's stored state lists a project of this name.
xk_stored_project() { grep -qF "\"name\": \"$1\"" "$XDG_DATA_HOME"/Kavri/accounts/*/state.json 2>/dev/null; }

# What the signed-in account's stored state holds, a line each: "names", the
# projects' names; "files ROLE" (a_roll, external_audio), the local paths of
# the projects' files in that role, sorted.
xk_stored() {
  python3 -c '
import json, sys
from glob import glob
from urllib.parse import unquote, urlsplit
lines = []
for path in glob(sys.argv[1] + "/Kavri/accounts/*/state.json"):
    try:
        with open(path, encoding="utf-8") as f:
            projects = json.load(f).get("projects", [])
    except (OSError, ValueError):
        continue
    for project in projects:
        if sys.argv[2] == "names":
            lines.append(project["name"])
        else:
            files = [file for file in project["files"] if file["role"] == sys.argv[3]]
            lines += sorted(unquote(urlsplit(file["url"]).path) for file in files)
print("\n".join(lines))
' "$XDG_DATA_HOME" "$@"
}

# xk_took SECONDS WHAT EXPECTED COMMAND...: once what was typed into a field
# has been taken (Return, the field's window closed), waits for COMMAND to
# print as many lines as EXPECTED holds (what kavri made of it: the name it
# stored, the files it was given, the file it wrote) and fails unless they
# are EXPECTED. A key typed twice or lost fails here, where it was typed, and
# says so, rather than as a wait further on that never ends.
xk_took() {
  local seconds="$1" what="$2" expected="$3" got
  shift 3
  xk_wait "$seconds" "kavri to take the $what typed (${expected//$'\n'/, })" \
    xk_prints_lines "$(grep -c . <<<"$expected")" "$@"
  got="$("$@")"
  [ "$got" = "$expected" ] \
    || xk_fail "kavri took the $what as \"${got//$'\n'/, }\" where \"${expected//$'\n'/, }\" was typed"
}
# xk_prints_lines N COMMAND...: COMMAND prints N lines or more.
xk_prints_lines() {
  local n="$1"
  shift
  [ "$("$@" | grep -c .)" -ge "$n" ]
}

# Ends what the script started, by id, and removes the home. Whatever
# status they end with, the script's own stands.
xk_cleanup() {
  local pid
  for pid in "${XK_KAVRI:-}" "${XK_KEYRING:-}"; do
    if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$XK_HOME"
}

# Ends kavri as a desktop does at log-out (SIGTERM, which takes its quit
# path) and waits up to SECONDS for it; its exit status goes to XK_STATUS.
xk_terminate() {
  local seconds="$1"
  kill -TERM "$XK_KAVRI"
  local until=$(($(date +%s) + seconds))
  while kill -0 "$XK_KAVRI" 2>/dev/null; do
    [ "$(date +%s)" -lt "$until" ] || xk_fail "kavri did not end within $seconds s of SIGTERM"
    sleep 0.1
  done
  XK_STATUS=0
  wait "$XK_KAVRI" || XK_STATUS=$?
  XK_KAVRI=""
}

# Stops the script, with what kavri said.
xk_fail() {
  echo "$SCRIPT_NAME: $1" >&2
  # What the screen showed then, for a person to look at.
  if [ -n "${XK_SHOTS:-}" ]; then import -window root "$XK_SHOTS/failed.png" 2>/dev/null || true; fi
  local f
  for f in "$XK_HOME"/kavri-*.err "$XK_HOME/handoff.err" "$XK_HOME/ping.err"; do
    [ -s "$f" ] || continue
    echo "--- $(basename "$f"):" >&2
    # Without the sound system's complaints about a machine with no sound card.
    grep -v -e '^ALSA lib ' -e ' pw\.conf ' "$f" | tail -n 40 >&2
  done
  exit 1
}

# Every wait may take this many times the seconds its caller names: on a
# machine loaded with three times its cores' worth of work each step takes
# two to four times as long, and a deadline only ends a run that is stuck.
XK_PATIENCE="${XK_PATIENCE:-4}"

# xk_wait SECONDS WHAT COMMAND...: polls COMMAND until it succeeds, for at
# most SECONDS times XK_PATIENCE, but no more than five minutes (or SECONDS
# when longer): a stuck step says so before the test's own limit ends the run.
xk_wait() {
  local seconds="$1" what="$2"
  shift 2
  local limit=$((seconds * XK_PATIENCE))
  [ "$limit" -le 300 ] || limit=$((seconds > 300 ? seconds : 300))
  local until=$(($(date +%s) + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -lt "$until" ] || xk_fail "timed out waiting for $what"
    if [ -n "${XK_KAVRI:-}" ] && ! kill -0 "$XK_KAVRI" 2>/dev/null; then
      local status=0
      wait "$XK_KAVRI" || status=$?
      xk_fail "kavri ended with status $status while waiting for $what"
    fi
    sleep 0.1
  done
}

# xk_press_until [-w TITLE] KEY WHAT COMMAND...: presses KEY on kavri's
# window (or the one of this title, while it is there) and waits a few
# seconds for COMMAND to succeed, pressing again while the window may not yet
# listen (ten tries).
xk_press_until() {
  local title=""
  if [ "$1" = "-w" ]; then
    title="$2"
    shift 2
  fi
  local key="$1" what="$2" try until
  shift 2
  for try in 1 2 3 4 5 6 7 8 9 10; do
    if [ -z "$title" ]; then
      xk_focus
      xk_key "$key"
    elif xk_named_window "$title" >/dev/null; then
      xk_focus "$title"
      xk_key "$key"
    fi
    until=$(($(date +%s) + 3))
    while [ "$(date +%s)" -le "$until" ]; do
      "$@" >/dev/null 2>&1 && return 0
      sleep 0.1
    done
  done
  xk_fail "no $what after pressing $key"
}

# Starts kavri; its standard error goes to kavri-N.err.
XK_RUNS=0
xk_start_kavri() {
  XK_RUNS=$((XK_RUNS + 1))
  XK_ERR="$XK_HOME/kavri-$XK_RUNS.err"
  "$KAVRI" 2>"$XK_ERR" &
  XK_KAVRI=$!
  xk_wait 30 "kavri's window" xk_window
}

# The main window: the largest of the title "Kavri" (Qt gives popups without
# a title of their own the application's name).
xk_window() {
  local window best="" area=0 WIDTH HEIGHT
  for window in $(xdotool search --all --onlyvisible --pid "$XK_KAVRI" --name '^Kavri$' 2>/dev/null); do
    WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
    if [ $((WIDTH * HEIGHT)) -gt "$area" ]; then
      area=$((WIDTH * HEIGHT))
      best=$window
    fi
  done
  [ -n "$best" ] && echo "$best"
}

# kavri's windows other than the main one (sheets, dialogs, menus, popups).
xk_other_windows() {
  local main
  main=$(xk_window) || return 1
  xdotool search --all --onlyvisible --pid "$XK_KAVRI" --name . 2>/dev/null | grep -vx "$main"
}

# The card lines of kavri's log (its debug lines for kavri.review), one
# "shown ID" or "closed ID" a line, of the launch running now.
xk_card_lines() {
  sed -n 's/^kavri\.review: suggestion card \(shown\|closed\): \(.*\)$/\1 \2/p' "$XK_ERR" 2>/dev/null
}
# A suggestion card is on screen. It lies over kavri's window, not in a window
# of its own: kavri's log tells when it shows and goes.
xk_card_open() { xk_card_lines | tail -n 1 | grep -q '^shown '; }

# The main window, or the one of this title, focused.
xk_focus() {
  local window
  if [ $# -gt 0 ]; then
    window="$(xk_named_window "$1")" || xk_fail "kavri has no window \"$1\""
  else
    window="$(xk_window)" || xk_fail "kavri has no window"
  fi
  xdotool windowactivate "$window" 2>/dev/null || true
  xdotool windowfocus --sync "$window"
}

# Keys to whatever has the keyboard.
xk_key() { xdotool key --delay 40 "$@"; }
xk_type() { xdotool type --delay 20 "$1"; }

# Quits through Ctrl+Q and waits for the process to end with 0.
xk_quit() {
  xk_focus
  xk_key ctrl+q
  local status=0
  wait "$XK_KAVRI" || status=$?
  XK_KAVRI=""
  [ "$status" -eq 0 ] || xk_fail "kavri ended with status $status on Ctrl+Q"
}

# A screenshot of the whole screen (the window fills it) as NAME.png, when
# the script keeps screenshots (XK_SHOTS). Taken once the screen holds still
# (two captures alike), so a slide or a fade is not caught halfway; a screen
# that keeps moving (playback) is taken after fifteen tries as it is. The
# captures are raw pixels compared byte for byte: only the one kept is
# encoded as a PNG.
xk_shot() {
  [ -n "${XK_SHOTS:-}" ] || return 0
  local before="$XK_HOME/shot-before.rgb" after="$XK_HOME/shot-after.rgb" size try
  size=$(xdotool getdisplaygeometry | tr ' ' x)
  import -window root -depth 8 "rgb:$after"
  for try in $(seq 1 15); do
    mv "$after" "$before"
    sleep 0.2
    import -window root -depth 8 "rgb:$after"
    cmp -s "$before" "$after" && break
  done
  convert -size "$size" -depth 8 "rgb:$after" "$XK_SHOTS/$1.png"
  rm -f "$before" "$after"
}
