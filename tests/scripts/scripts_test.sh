#!/usr/bin/env bash
# Checks of the developer scripts that need no network, no build and no
# display: the install script asks apt only for what is missing, run.sh finds
# a running Kavri, and the sample project is made once per cache folder.
set -uo pipefail
REPO="$(cd "$(dirname "$0")/../.." && pwd)"
TMP="$(mktemp -d)"
STAND_IN_PID=""
cleanup() {
  if [ -n "$STAND_IN_PID" ]; then kill "$STAND_IN_PID" 2>/dev/null; fi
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

[ "$FAILURES" -eq 0 ] && echo "scripts: all checks passed"
exit "$FAILURES"
