#!/usr/bin/env bash
# Checks of the developer scripts that need no network and no build: the
# install script asks apt only for what is missing, run.sh finds a running
# Kavri, the sample project is made once per cache folder, and the window
# tests' X server of their own goes with them.
set -uo pipefail
REPO="$(cd "$(dirname "$0")/../.." && pwd)"
TMP="$(mktemp -d)"
STAND_IN_PID=""
declare -A RUN
cleanup() {
  local pid
  for pid in "$STAND_IN_PID" "${RUN[@]}"; do
    if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then wait "$pid" 2>/dev/null; fi
  done
  rm -rf "$TMP"
}
trap cleanup EXIT
FAILURES=0
check() { # check WHAT COMMAND...: fails the run when COMMAND fails
  local what="$1"
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    FAILURES=$((FAILURES + 1))
  fi
}

# Stand-ins on PATH: dpkg-query knows the packages listed in $TMP/installed,
# apt-get and sudo record that they were called, locale lists the locale the
# install script looks for.
FAKES="$TMP/bin"
mkdir -p "$FAKES"
cat >"$FAKES/dpkg-query" <<'EOF'
#!/usr/bin/env bash
package="${!#}"
if grep -qx "$package" "$FAKE_INSTALLED"; then printf 'install ok installed'; else exit 1; fi
EOF
cat >"$FAKES/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $*" >>"$FAKE_CALLS"
EOF
cat >"$FAKES/sudo" <<'EOF'
#!/usr/bin/env bash
"$@"
EOF
printf '#!/usr/bin/env bash\necho de_DE.utf8\n' >"$FAKES/locale"
chmod +x "$FAKES"/*
export FAKE_INSTALLED="$TMP/installed" FAKE_CALLS="$TMP/calls"

# shellcheck source=../../scripts/install-deps.sh
source "$REPO/scripts/install-deps.sh"
set +e # the script's own options, not this test's
printf '%s\n' "${PACKAGES[@]}" >"$FAKE_INSTALLED"
check "nothing missing when every package is installed" \
  test -z "$(PATH="$FAKES:$PATH" missing_packages "${PACKAGES[@]}")"
grep -vx sox "$FAKE_INSTALLED" >"$TMP/fewer" && mv "$TMP/fewer" "$FAKE_INSTALLED"
check "the one package that is missing" test "$(PATH="$FAKES:$PATH" missing_packages "${PACKAGES[@]}")" = sox

# The whole script: no apt at all when nothing is missing; update and
# install of the missing package alone otherwise.
: >"$FAKE_CALLS"
printf '%s\n' "${PACKAGES[@]}" >"$FAKE_INSTALLED"
PATH="$FAKES:$PATH" bash "$REPO/scripts/install-deps.sh"
check "apt-get is not called when nothing is missing" test ! -s "$FAKE_CALLS"
grep -vx sox "$FAKE_INSTALLED" >"$TMP/fewer" && mv "$TMP/fewer" "$FAKE_INSTALLED"
PATH="$FAKES:$PATH" bash "$REPO/scripts/install-deps.sh"
check "update, then the missing package alone" \
  test "$(cat "$FAKE_CALLS")" = "$(printf 'apt-get update\napt-get install -y --no-install-recommends sox')"

# run.sh finds a running Kavri through its instance lock.
# shellcheck source=../../scripts/run.sh
source "$REPO/scripts/run.sh"
RUNTIME="$TMP/runtime"
mkdir -m 700 "$RUNTIME"
export XDG_RUNTIME_DIR="$RUNTIME"
check "the instance folder is a private runtime folder" test "$(instance_folder)" = "$RUNTIME"
check "no lock, no Kavri" eval '! kavri_running'
cp "$(command -v sleep)" "$TMP/kavri"
"$TMP/kavri" 300 &
STAND_IN_PID=$!
printf '%s\nKavri\nhost\n' "$STAND_IN_PID" >"$RUNTIME/kavri.lock"
check "a lock held by a live kavri" kavri_running
printf '%s\nKavri\nhost\n' "$$" >"$RUNTIME/kavri.lock"
check "a lock naming another program" eval '! kavri_running'
kill "$STAND_IN_PID"
wait "$STAND_IN_PID" 2>/dev/null
printf '%s\nKavri\nhost\n' "$STAND_IN_PID" >"$RUNTIME/kavri.lock"
check "a lock left by a kavri that ended" eval '! kavri_running'
STAND_IN_PID=""
chmod 755 "$RUNTIME"
check "a runtime folder open to others is not used" test "$(instance_folder)" = "${TMPDIR:-/tmp}/kavri-$(id -u)"

# The sample project: made once for a generator, again when it changes.
GENERATOR="$TMP/make-sample.sh"
cat >"$GENERATOR" <<'EOF'
echo made >>"$MADE_LOG"
mkdir -p "$1/footage"
echo '{"clips":[]}' >"$1/sample-manifest.json"
EOF
export MADE_LOG="$TMP/made"
CACHE="$TMP/cache"
first="$(bash "$REPO/tests/support/sample_project.sh" "$CACHE" "$GENERATOR" 2>/dev/null)"
second="$(bash "$REPO/tests/support/sample_project.sh" "$CACHE" "$GENERATOR" 2>/dev/null)"
check "the second call finds the first one's folder" test "$first" = "$second" -a -f "$first/sample-manifest.json"
check "made once" test "$(wc -l <"$MADE_LOG")" -eq 1
echo '# changed' >>"$GENERATOR"
third="$(bash "$REPO/tests/support/sample_project.sh" "$CACHE" "$GENERATOR" 2>/dev/null)"
check "a changed generator makes a folder of its own" test "$third" != "$first" -a "$(wc -l <"$MADE_LOG")" -eq 2
echo 'exit 3' >"$GENERATOR"
check "a failing generator fails and leaves no folder" eval \
  '! bash "$REPO/tests/support/sample_project.sh" "$CACHE" "$GENERATOR" 2>/dev/null && [ "$(ls -A "$CACHE" | grep -c "^sample-project-")" -eq 2 ]'

# The random input's rule for suggestion decisions, on scripted checks: each
# step is what kavri's log gained before the check (+a: the card of a
# shown, -a: closed, @: a new launch's log; a comma between two) and the
# decisions then (a,b: the suggestions a and b accepted). kavri may store a decision before or after
# it logs its card's close, and the check may fall between the two.
decisions_rule() { # decisions_rule STEP...: prints the step that failed, or ok
  (
    # shellcheck source=../../tests/support/ui/xvfb_kavri.sh
    source "$REPO/tests/support/ui/xvfb_kavri.sh"
    # shellcheck source=../../tests/support/ui/monkey_actions.sh
    source "$REPO/tests/support/ui/monkey_actions.sh"
    SCRIPTED=""
    XK_ERR="$TMP/kavri-0.err"
    monkey_decisions() { tr ',' '\n' <<<"$SCRIPTED" | sed -n 's/^./accepted &/p' | sort; }
    monkey_fail() { echo "failed at $MONKEY_STEP"; exit 0; }
    local step card cards
    rm -f "$TMP"/kavri-*.err
    for step in "$@"; do
      MONKEY_STEP=$((MONKEY_STEP + 1))
      IFS=, read -ra cards <<<"${step%%;*}"
      for card in "${cards[@]}"; do
        case "$card" in
          @) XK_ERR="$TMP/kavri-$MONKEY_STEP.err" ;;
          +*) echo "kavri.review: suggestion card shown: ${card#+}" >>"$XK_ERR" ;;
          -*) echo "kavri.review: suggestion card closed: ${card#-}" >>"$XK_ERR" ;;
        esac
        echo "kavri.player: playing at 0" >>"$XK_ERR"
      done
      SCRIPTED="${step#*;}"
      monkey_check_decisions
    done
    echo ok
  )
}
while IFS='|' read -r what expected steps; do
  # shellcheck disable=SC2086 # the steps are words
  got="$(decisions_rule $steps)"
  check "decisions: $what ($got)" test "$got" = "$expected"
done <<'ROWS'
decided as its card showed|ok|+a;a
decided while its card stayed open|ok|+a; ;a
closed, then stored after the check that read the close|ok|+a; -a; ;a
stored, then closed after the check|ok|+a;a -a;a
no card at all|failed at 1|;a
the card of another suggestion|failed at 1|+b;a
closed two checks before|failed at 4|+a; -a; ; ;a
undone, then brought back with no card|ok|+a;a -a; ; ;a
a new launch's log read from its start|ok|+a; -a; @,+b;b
ROWS

# own_x.sh, however its run ends: four runs at once, each on a display of
# its own, and afterwards nothing of any is left (the server, its socket
# file, the command and what it left running in its group, the folder).
# ctest ends a test on its timeout as kill_tree does.
kill_tree() {
  local child
  kill -STOP "$1" 2>/dev/null
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do kill_tree "$child"; done
  kill -KILL "$1" 2>/dev/null
}
# until_true SECONDS COMMAND...
until_true() {
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}
OWN_X="$REPO/tests/support/ui/own_x.sh"
if ! command -v Xvfb >/dev/null || ! command -v xauth >/dev/null || ! command -v xdotool >/dev/null \
  || ! command -v xev >/dev/null; then
  echo "scripts: own_x.sh not checked: Xvfb, xauth, xdotool or xev is not installed" >&2
  [ "${CI:-}" != "true" ] || check "Xvfb, xauth, xdotool and xev are installed" false
else
  # shellcheck source=../support/ui/own_x.sh
  source "$OWN_X"
  # The command: says where it runs, leaves a process in its group outside
  # its own tree, and ends with 3 once told to.
  COMMAND='echo "$DISPLAY $(xdotool getdisplaygeometry)" >"$1/ready.tmp" && mv "$1/ready.tmp" "$1/ready"
(sleep 300 &)
until [ -e "$1/go" ]; do sleep 0.1; done
exit 3'
  # ending | status | what the run says
  ENDINGS=(
    "by_itself|3|"
    "server_killed|1|the X server on :[0-9]* went away"
    "sigterm|143|"
    "killed_as_on_timeout|137|"
  )
  for row in "${ENDINGS[@]}"; do
    ending="${row%%|*}"
    mkdir -p "$TMP/x-$ending"
    TMPDIR="$TMP/x-$ending" bash "$OWN_X" 640x480x24 bash -c "$COMMAND" sh "$TMP/x-$ending" \
      2>"$TMP/x-$ending.err" &
    RUN[$ending]=$!
  done
  for row in "${ENDINGS[@]}"; do
    IFS='|' read -r ending status said <<<"$row"
    dir="$TMP/x-$ending"
    if ! until_true 60 test -e "$dir/ready"; then
      check "$ending: the command ran" false
      cat "$TMP/x-$ending.err" >&2
      continue
    fi
    check "$ending: the command sees its screen" grep -q ' 640 480$' "$dir/ready"
    work="$(ls -d "$dir"/own-x-*)"
    pids="$(cat "$work/pids")"
    server="$(sed -n 's/^server=//p' <<<"$pids")"
    group="$(sed -n 's/^group=//p' <<<"$pids")"
    socket="$(sed -n 's/^socket=//p' <<<"$pids")"
    number="$(sed -n 's/^display=//p' <<<"$pids")"
    case "$ending" in
      by_itself) touch "$dir/go" ;;
      server_killed) kill -KILL "$server" ;;
      sigterm) kill -TERM "${RUN[$ending]}" ;;
      killed_as_on_timeout) kill_tree "${RUN[$ending]}" ;;
    esac
    ended=0
    { wait "${RUN[$ending]}"; } 2>/dev/null || ended=$?
    unset "RUN[$ending]"
    check "$ending: ends with $status" test "$ended" -eq "$status"
    if [ -n "$said" ]; then check "$ending: says so" grep -q "$said" "$TMP/x-$ending.err"; fi
    check "$ending: no server" until_true 10 eval '! ox_alive "$server"'
    check "$ending: nothing of the command" until_true 10 eval '! ox_group_alive "$group"'
    check "$ending: no socket file" until_true 10 \
      eval '[ "$(stat -c "%d:%i" "/tmp/.X11-unix/X$number" 2>/dev/null)" != "$socket" ]'
    check "$ending: no lock file of its server's" eval '! grep -qw "$server" "/tmp/.X$number-lock" 2>/dev/null'
    check "$ending: no folder" until_true 10 test ! -e "$work"
  done
  check "each run on a display of its own" \
    test "$(cut -d' ' -f1 "$TMP"/x-*/ready | sort -u | wc -l)" -eq "${#ENDINGS[@]}"
  # Clients that come and go, eight at a time, as a walk's xdotool calls do
  # beside kavri: each one connects (a server that resets when its last
  # client leaves drops those connecting meanwhile).
  CLIENTS='for s in 1 2 3 4 5 6 7 8; do
  (for i in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 || echo x; done) &
done | grep -c x'
  refused="$(bash "$OWN_X" 640x480x24 bash -c "$CLIENTS" 2>/dev/null)" || true
  check "400 clients coming and going each connect (refused: $refused)" test "$refused" = 0
  # A key held down types once: on a loaded machine a key's release reaches
  # the server late, and with autorepeat on the key typed again. xev's window
  # takes the keyboard; "a" is held well past a server's repeat delay (660 ms
  # unless set), then "b" marks the end of what the hold could type. The hold
  # is what is tested, not a wait for its outcome.
  cat >"$TMP/held-key.sh" <<'EOF'
heard="$1/heard"
xev -event keyboard -name held-key >"$heard" 2>/dev/null &
xev=$!
trap 'kill "$xev"' EXIT
# presses KEY: how many times xev heard KEY ("0x61, a": its keysym) pressed.
presses() { awk -v key="keysym $1)" '/^KeyPress/ { p = 1 } /^KeyRelease/ { p = 0 } p && index($0, key) { n++ } END { print n + 0 }' "$heard"; }
pressed() { [ "$(presses "$1")" -gt 0 ]; }
the_window() { window=$(xdotool search --onlyvisible --name '^held-key$' 2>/dev/null | head -n 1) && [ -n "$window" ]; }
until_true() {
  local tries=300
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || exit 1
    sleep 0.1
  done
}
until_true the_window
xdotool windowfocus --sync "$window" keydown a
until_true pressed "0x61, a"
sleep 1.5
xdotool keyup a key b
until_true pressed "0x62, b"
presses "0x61, a"
EOF
  mkdir -p "$TMP/held"
  held="$(bash "$OWN_X" 640x480x24 bash "$TMP/held-key.sh" "$TMP/held" 2>"$TMP/held.err")" || held="no answer"
  check "a key held down types once (typed $held times)" test "$held" = 1
fi

[ "$FAILURES" -eq 0 ] && echo "scripts: all checks passed"
exit "$FAILURES"
