#!/usr/bin/env bash
# Smoke test of the real kavri on an X server of its own (Xvfb), against the
# local stand-in service: a second launch hands its links to the first and
# ends, the first reports the links nobody handles, and SIGTERM ends it
# within the quit path's 2 s (plus a margin for a loaded machine).
# Usage: smoke.sh <kavri> <kavri-local-service>
set -euo pipefail
KAVRI="$1"
SERVICE="$2"

missing() {
  echo "smoke: $1 is not installed" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 77
}
if [ -z "${KAVRI_SMOKE_IN_X:-}" ]; then
  command -v Xvfb >/dev/null || missing "Xvfb (xvfb)"
  command -v xauth >/dev/null || missing "xauth"
  exec bash "$(dirname "$0")/../../support/ui/own_x.sh" 1280x800x24 env KAVRI_SMOKE_IN_X=1 bash "$0" "$@"
fi

HOME_DIR="$(mktemp -d)"
trap 'rm -rf "$HOME_DIR"' EXIT
mkdir -p "$HOME_DIR/run" "$HOME_DIR/tmp" "$HOME_DIR/bin" "$HOME_DIR/service"
chmod 700 "$HOME_DIR/run"
export XDG_RUNTIME_DIR="$HOME_DIR/run" XDG_DATA_HOME="$HOME_DIR/data" XDG_CONFIG_HOME="$HOME_DIR/config"
export XDG_STATE_HOME="$HOME_DIR/state" XDG_CACHE_HOME="$HOME_DIR/cache" TMPDIR="$HOME_DIR/tmp"
export QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS="unix:path=$HOME_DIR/no-bus"
# A browser that only notes what it was asked to open, under both names Qt
# may use.
for name in browser xdg-open; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/opened"\n' "$name" "$HOME_DIR" >"$HOME_DIR/bin/$name"
  chmod +x "$HOME_DIR/bin/$name"
done
export BROWSER="$HOME_DIR/bin/browser" PATH="$HOME_DIR/bin:$PATH"

coproc LOCAL { exec "$SERVICE" --listen 127.0.0.1:0 --data "$HOME_DIR/service" --exit-on-eof; }
read -r -t 30 LINE <&"${LOCAL[0]}" || { echo "smoke: the local service did not start" >&2; exit 1; }
json_value() { printf '%s' "$LINE" | sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
export KAVRI_API_URL KAVRI_WEBSITE_URL
KAVRI_API_URL="$(json_value api)"
KAVRI_WEBSITE_URL="$(json_value website)"

fail() {
  echo "smoke: $1" >&2
  echo "--- kavri's standard error:" >&2
  cat "$HOME_DIR/first.err" >&2 || true
  exit 1
}

"$KAVRI" 2>"$HOME_DIR/first.err" &
FIRST=$!
for _ in $(seq 1 300); do
  [ -S "$XDG_RUNTIME_DIR/kavri.sock" ] && break
  kill -0 "$FIRST" 2>/dev/null || fail "kavri ended at start"
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/kavri.sock" ] || fail "kavri never listened"

"$KAVRI" 'kavri://auth/callback?code=abc&state=xyz' || fail "the forwarding launch did not end with 0"
"$KAVRI" 'kavri://open/project?id=1' || fail "the second forwarding launch did not end with 0"
for _ in $(seq 1 100); do
  grep -q 'kavri://open/project ' "$HOME_DIR/first.err" && break
  sleep 0.1
done
grep -qF 'kavri: ignoring kavri://auth/callback — no handler for this link' "$HOME_DIR/first.err" \
  || fail "no ignoring line for the callback"
grep -qF 'kavri: ignoring kavri://open/project — no handler for this link' "$HOME_DIR/first.err" \
  || fail "no ignoring line for the project link"
if grep -q 'state=xyz' "$HOME_DIR/first.err"; then fail "the query reached standard error"; fi

START=$(date +%s%N)
kill -TERM "$FIRST"
STATUS=0
wait "$FIRST" || STATUS=$?
ELAPSED_MS=$((($(date +%s%N) - START) / 1000000))
[ "$STATUS" -eq 0 ] || fail "kavri ended with status $STATUS after SIGTERM"
[ "$ELAPSED_MS" -le 5000 ] || fail "kavri took $ELAPSED_MS ms to end after SIGTERM"
# Nothing half-written was left behind.
if find "$HOME_DIR/data" "$HOME_DIR/config" -name '*.tmp' 2>/dev/null | grep -q .; then
  fail "half-written files were left"
fi
echo "smoke: ok (SIGTERM to exit in $ELAPSED_MS ms)"
