#!/usr/bin/env bash
# Installs the dependencies, builds Kavri and starts it against the local
# stand-in of the cloud service (tools/), which keeps its accounts, jobs and
# key under the user's state folder. Extra service options can be given in
# KAVRI_SERVICE_ARGS (for example "--pace manual"); a sample project made by
# scripts/make-sample-project.sh is picked up automatically.
#
# A Kavri of this user that already runs is handed the arguments (its
# single-instance channel brings it to the front), and its service and the
# desktop entry that points at that service are left as they are.

# Links of the "kavri" scheme (the browser's sign-in callback) open this
# build: a user-level desktop entry that runs it with the local service's
# addresses.
register_scheme_handler() {
  local apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
  local entry="$apps/kavri-dev.desktop"
  mkdir -p "$apps"
  sed -e "s|^Exec=.*|Exec=env KAVRI_API_URL=$KAVRI_API_URL KAVRI_WEBSITE_URL=$KAVRI_WEBSITE_URL $(realpath "$APP") %u|" \
    -e "s|^Name=Kavri$|Name=Kavri (development build)|" resources/kavri.desktop >"$entry"
  if command -v update-desktop-database >/dev/null; then update-desktop-database "$apps" || true; fi
  if command -v xdg-mime >/dev/null; then
    xdg-mime default kavri-dev.desktop x-scheme-handler/kavri || true
  fi
}

# The folder of the running Kavri's instance lock, as the application picks
# it: $XDG_RUNTIME_DIR when it is a folder of this user closed to others,
# else its private folder under the temporary one.
instance_folder() {
  local runtime="${XDG_RUNTIME_DIR:-}"
  if [ "${runtime:0:1}" = / ] && [ -d "$runtime" ] && [ ! -L "$runtime" ] &&
    [ "$(stat -c %u "$runtime")" = "$(id -u)" ] && [ $((8#$(stat -c %a "$runtime") & 8#077)) -eq 0 ]; then
    echo "$runtime"
  else
    echo "${TMPDIR:-/tmp}/kavri-$(id -u)"
  fi
}

# Whether a Kavri of this user runs: its instance lock names a live process
# of the kavri program.
kavri_running() {
  local lock pid exe
  lock="$(instance_folder)/kavri.lock"
  [ -f "$lock" ] || return 1
  pid="$(head -n 1 "$lock")"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  exe="$(readlink "/proc/$pid/exe" 2>/dev/null)" || return 1
  exe="${exe% (deleted)}"
  [ "${exe##*/}" = kavri ]
}

main() {
  set -euo pipefail
  cd "$(dirname "$0")/.."
  if [ "${KAVRI_SKIP_INSTALL:-0}" != "1" ]; then
    bash scripts/install-deps.sh
  fi
  # A folder of its own: the test build in build/ keeps its tests.
  BUILD_DIR="${BUILD_DIR:-build-app}"
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRI_BUILD_TESTS=OFF \
    -DKAVRI_BUILD_BENCH=OFF -DKAVRI_BUILD_TOOLS=ON
  cmake --build "$BUILD_DIR" --parallel "$(nproc)"

  APP="$BUILD_DIR/src/ui/shell/kavri"
  if kavri_running; then
    echo "Kavri already runs: handing over to it." >&2
    exec "$APP" "$@"
  fi

  STATE_DIR="${XDG_STATE_HOME:-$HOME/.local/state}/kavri/local-service"
  mkdir -p "$STATE_DIR"
  chmod 700 "$STATE_DIR"
  SERVICE_ARGS=(--listen "${KAVRI_SERVICE_LISTEN:-127.0.0.1:0}" --data "$STATE_DIR" --pace 1 --exit-on-eof)
  SAMPLE="${XDG_DATA_HOME:-$HOME/.local/share}/kavri-sample-project/sample-manifest.json"
  if [ -f "$SAMPLE" ]; then SERVICE_ARGS+=(--sample-manifest "$SAMPLE"); fi
  # shellcheck disable=SC2206
  SERVICE_ARGS+=(${KAVRI_SERVICE_ARGS:-})

  # The service reads its standard input from this script and ends when the
  # script does, whichever way it ends.
  coproc SERVICE { exec "$BUILD_DIR/tools/kavri-local-service" "${SERVICE_ARGS[@]}"; }
  SERVICE_IN=${SERVICE[1]}
  trap 'exec {SERVICE_IN}>&-; wait 2>/dev/null || true' EXIT
  if ! read -r -t 10 LINE <&"${SERVICE[0]}"; then
    echo "The local service did not start." >&2
    exit 1
  fi
  json_value() { printf '%s' "$LINE" | sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
  export KAVRI_API_URL KAVRI_WEBSITE_URL
  KAVRI_API_URL="$(json_value api)"
  KAVRI_WEBSITE_URL="$(json_value website)"
  echo "Local service at $(json_value origin) (data in $STATE_DIR)." >&2

  register_scheme_handler
  "$APP" "$@"
}

# Sourced (by the script tests), it only defines the above.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then main "$@"; fi
