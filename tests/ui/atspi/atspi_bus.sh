#!/usr/bin/env bash
# Runs the accessibility bus test as a desktop runs a screen reader: an X
# server of its own (Xvfb), a private session bus, the accessibility bus and
# its registry, and a listener registered for object:, focus: and window:
# events that writes what it hears to a log the test program reads.
# Usage: atspi_bus.sh <ui_atspi_tests> [gtest arguments]
set -euo pipefail
PROGRAM="$1"
shift
HERE="$(cd "$(dirname "$0")" && pwd)"
LAUNCHER=/usr/libexec/at-spi-bus-launcher
PYTHON=/usr/bin/python3

SCRIPT_NAME=atspi
# shellcheck source=../../support/ui/xvfb_kavri.sh
source "$HERE/../../support/ui/xvfb_kavri.sh"
missing() { xk_missing "$@"; }
if [ -z "${KAVRI_ATSPI_IN_BUS:-}" ]; then
  command -v Xvfb >/dev/null || missing "Xvfb (xvfb)"
  command -v xauth >/dev/null || missing "xauth"
  command -v dbus-run-session >/dev/null || missing "dbus-run-session (dbus)"
  command -v dbus-send >/dev/null || missing "dbus-send (dbus)"
  [ -x "$LAUNCHER" ] || missing "at-spi-bus-launcher (at-spi2-core)"
  [ -x /usr/libexec/at-spi2-registryd ] || missing "at-spi2-registryd (at-spi2-core)"
  "$PYTHON" -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
    missing "the Python bindings of the accessibility library (python3-gi, gir1.2-atspi-2.0)"
  exec bash "$XK_SUPPORT/own_x.sh" 1280x1024x24 \
    env KAVRI_ATSPI_IN_BUS=1 dbus-run-session -- bash "$0" "$PROGRAM" "$@"
fi

WORK="$(mktemp -d)"
mkdir -p "$WORK/run"
chmod 700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run"
LAUNCHER_PID=""
LISTENER_PID=""
stop() {
  if [ -n "$LISTENER_PID" ]; then kill "$LISTENER_PID" 2>/dev/null || true; fi
  if [ -n "$LAUNCHER_PID" ]; then kill "$LAUNCHER_PID" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap stop EXIT

# The accessibility bus; its registry starts when the listener first asks.
"$LAUNCHER" --launch-immediately &
LAUNCHER_PID=$!
for _ in $(seq 1 600); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true' && break
  kill -0 "$LAUNCHER_PID" 2>/dev/null || { echo "atspi: the bus launcher ended" >&2; exit 1; }
  sleep 0.1
done
"$PYTHON" "$HERE/listener.py" "$WORK/heard.log" "$WORK/ready" 2>"$WORK/listener.err" &
LISTENER_PID=$!
for _ in $(seq 1 600); do
  [ -s "$WORK/ready" ] && break
  kill -0 "$LISTENER_PID" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$WORK/ready" ]; then
  echo "atspi: the listener did not register" >&2
  cat "$WORK/listener.err" >&2
  exit 1
fi

status=0
KAVRI_ATSPI_LOG="$WORK/heard.log" "$PROGRAM" "$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- what the listener heard:" >&2
  cat "$WORK/heard.log" >&2
  echo "--- the listener's standard error:" >&2
  cat "$WORK/listener.err" >&2
fi
exit "$status"
