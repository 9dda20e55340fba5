#!/usr/bin/env bash
# Runs COMMAND on an X server of its own (Xvfb at SCREEN, WIDTHxHEIGHTxDEPTH)
# with a cookie of its own, and ends both together. The server picks its
# display number itself (-displayfd): the first whose socket it can bind,
# which two servers cannot both bind, so runs started together never share
# one (xvfb-run -a guesses a free number and can hand two runs the same).
# COMMAND runs in a process group of its own, with DISPLAY, XAUTHORITY and
# TMPDIR set; its exit status is this script's. A key held down on the server
# is typed once (no autorepeat).
#
# A server that ends while COMMAND runs fails the run and says so. Whatever
# ends this script, nothing outlives it: COMMAND's processes, the server, the
# socket file a server killed outright leaves, the temporary files. On its
# timeout ctest stops and kills a test's whole process tree at once
# (SIGKILL), so a watchdog outside that tree clears up after it.
#
# Usage: own_x.sh SCREEN COMMAND [ARG...]
#        own_x.sh --watch WORK   (the watchdog; started by the first form)
# Sourced, it only defines its checks of processes (ox_alive, ox_group_alive).

# Prints the state letter of PID (R, S, Z, ...), nothing when it is gone.
ox_state() {
  local stat
  read -r stat 2>/dev/null </proc/"$1"/stat || return 0
  stat="${stat##*) }"
  echo "${stat%% *}"
}
ox_alive() {
  local state
  state="$(ox_state "$1")"
  [ -n "$state" ] && [ "$state" != Z ]
}
# A process of group $1 that has not ended.
ox_group_alive() {
  local stat fields
  for stat in /proc/[0-9]*/stat; do
    read -r fields 2>/dev/null <"$stat" || continue
    fields="${fields##*) }"
    read -r -a fields <<<"$fields"
    [ "${fields[2]}" = "$1" ] && [ "${fields[0]}" != Z ] && return 0
  done
  return 1
}
# ox_ended SECONDS TEST ARG: waits up to SECONDS for TEST ARG to fail.
ox_ended() {
  local tries=$(($1 * 10))
  while "$2" "$3"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# Ends what WORK/pids names (the command's group, the server), removes the
# server's socket file when it is still its own, and removes WORK.
ox_clean() {
  local work="$1" key value group="" server="" display="" socket=""
  [ -d "$work" ] || return 0
  if [ -f "$work/pids" ]; then
    while IFS='=' read -r key value; do
      case "$key" in group) group="$value" ;; server) server="$value" ;; display) display="$value" ;;
      socket) socket="$value" ;; esac
    done <"$work/pids"
  fi
  if [ -n "$group" ] && ox_group_alive "$group"; then
    kill -TERM -- "-$group" 2>/dev/null || true
    ox_ended 5 ox_group_alive "$group" || kill -KILL -- "-$group" 2>/dev/null || true
  fi
  if [ -n "$server" ] && ox_alive "$server"; then
    kill -TERM "$server" 2>/dev/null || true
    ox_ended 5 ox_alive "$server" || kill -KILL "$server" 2>/dev/null || true
    ox_ended 5 ox_alive "$server" || true
  fi
  # A server ended by SIGKILL leaves its socket file (it keeps no lock file
  # when it picks its own number); another server may since have put one of
  # its own there.
  if [ -n "$socket" ] && [ "$(stat -c '%d:%i' "/tmp/.X11-unix/X$display" 2>/dev/null)" = "$socket" ]; then
    rm -f "/tmp/.X11-unix/X$display"
  fi
  rm -rf "$work"
}

[ "${BASH_SOURCE[0]}" = "$0" ] || return 0
set -euo pipefail

if [ "${1:-}" = "--watch" ]; then
  # Standard input is the pipe only the run holds open: its end is the run's.
  cat >/dev/null || true
  ox_clean "$2"
  exit 0
fi

SCREEN="$1"
shift
WORK="$(mktemp -d "${TMPDIR:-/tmp}/own-x-XXXXXX")"
# The status exit was given (a failed step's too, under set -e) stands.
trap 'STATUS=$?; ox_clean "$WORK"; exit "$STATUS"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The watchdog, in a session of its own and no child of this script's, reads
# a pipe whose writing end only this script holds ({ALIVE}>&- keeps it from
# every child).
mkfifo "$WORK/alive"
setsid -f bash "$0" --watch "$WORK" <"$WORK/alive" >/dev/null 2>&1 &
exec {ALIVE}>"$WORK/alive"
wait $!

# The server takes every cookie its file holds, whatever display it names;
# the clients' file names the display the server picked.
COOKIE="$(mcookie)"
: >"$WORK/server-auth"
: >"$WORK/Xauthority"
xauth -q -f "$WORK/server-auth" add :0 . "$COOKIE"
mkfifo "$WORK/display"
# -noreset: a server resets when its last client leaves and drops every
# client connecting meanwhile, so a kavri started as an xdotool call ended
# could not connect. -r: no key autorepeat; on a loaded machine a key's
# release reaches the server late, and the key would be typed again.
Xvfb -displayfd 3 -noreset -r -auth "$WORK/server-auth" -nolisten tcp -screen 0 "$SCREEN" \
  3>"$WORK/display" </dev/null >"$WORK/xvfb.log" 2>&1 {ALIVE}>&- &
SERVER=$!
echo "server=$SERVER" >>"$WORK/pids"
say() { echo "own_x: $1" >&2; }
server_log() {
  [ -s "$WORK/xvfb.log" ] || return 0
  echo "--- Xvfb's output:" >&2
  tail -n 20 "$WORK/xvfb.log" >&2
}
NUMBER=""
read -r -t 120 NUMBER <"$WORK/display" || true
if [ -z "$NUMBER" ]; then
  say "Xvfb did not start"
  server_log
  exit 1
fi
echo "display=$NUMBER" >>"$WORK/pids"
echo "socket=$(stat -c '%d:%i' "/tmp/.X11-unix/X$NUMBER" 2>/dev/null)" >>"$WORK/pids"
export DISPLAY=":$NUMBER" XAUTHORITY="$WORK/Xauthority"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$COOKIE"
# The server named its number once it listens: a client with the cookie that
# cannot connect now is a fault of the server's, not of the test's.
if ! xdotool getdisplaygeometry >/dev/null 2>"$WORK/first-client.err"; then
  say "the X server on $DISPLAY took no connection before the test began"
  cat "$WORK/first-client.err" >&2
  server_log
  exit 1
fi
mkdir "$WORK/tmp"
export TMPDIR="$WORK/tmp"

setsid "$@" {ALIVE}>&- &
COMMAND=$!
echo "group=$COMMAND" >>"$WORK/pids"

went_away() {
  say "the X server on $DISPLAY went away while the test ran (Xvfb ended with status $1)"
  server_log
  exit 1
}
ENDED=""
STATUS=0
wait -n -p ENDED "$COMMAND" "$SERVER" || STATUS=$?
if [ "$ENDED" = "$SERVER" ]; then went_away "$STATUS"; fi
# A test that failed because the server went under it says so too.
if ! ox_alive "$SERVER"; then
  server_status=0
  wait "$SERVER" || server_status=$?
  went_away "$server_status"
fi
# What the server said belongs with a failed test's own output.
[ "$STATUS" -eq 0 ] || server_log
exit "$STATUS"
