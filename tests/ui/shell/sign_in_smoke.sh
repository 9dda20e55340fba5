#!/usr/bin/env bash
# Smoke test of signing in and keeping a project, with the real kavri on an
# X server of its own (Xvfb) against the local stand-in service: Return on the
# sign-in screen opens the browser, which signs in on the service's page and
# hands its kavri://auth/callback link to a second kavri; the shell appears
# (the service sees GET /v1/me); a project made by keyboard is still listed
# after Ctrl+Q and a relaunch, which signs in again from the keyring.
# Usage: sign_in_smoke.sh <kavri> <kavri-local-service>
set -euo pipefail
KAVRI="$1"
SERVICE="$2"
SCRIPT_NAME="sign-in smoke"
# shellcheck source=../../support/ui/xvfb_kavri.sh
source "$(dirname "$0")/../../support/ui/xvfb_kavri.sh"
xk_enter_x "$0" "$@"
xk_setup_home
trap 'xk_cleanup' EXIT
xk_start_service

# The sign-in screen has the keyboard; Return presses its button.
xk_start_kavri
xk_press_until Return "browser's sign-in page" grep -q '/login/?app=1&' "$XK_HOME/opened"
xk_wait 30 "the account claim" xk_requested POST /v1/auth/claim
xk_wait 30 "GET /v1/me" xk_requested GET /v1/me
if grep -q 'ignoring kavri://auth/callback' "$XK_ERR"; then xk_fail "the callback was ignored"; fi

# The projects screen opens with the keyboard on the top bar's Projects tab:
# Style profiles, Feedback, the account chip, the grid, the banner's button,
# then the empty state's New Project.
xk_focus
xk_key Tab Tab Tab Tab Tab Tab space
xk_wait 15 "the New Project sheet" xk_named_window '^New Project$'
xk_focus '^New Project$'
xk_type "Sign-in smoke"
xk_key Return
# A new project goes on to its footage; Escape leaves that for later.
xk_wait 15 "the footage sheet" xk_named_window '^Add footage$'
xk_focus '^Add footage$'
xk_key Escape
xk_wait 15 "the footage sheet to close" xk_no_named_window '^Add footage$'
xk_took 15 "project's name" "Sign-in smoke" xk_stored names
xk_quit

# Relaunched: signed in from the keyring (no new sign-in page), the project
# still there.
ME_BEFORE=$(xk_requests | grep -c '"method":"GET","path":"/v1/me"')
xk_start_kavri
xk_wait 30 "GET /v1/me after the relaunch" xk_more_requests "$ME_BEFORE" GET /v1/me
[ "$(grep -c '/login/' "$XK_HOME/opened")" -eq 1 ] || xk_fail "the relaunch asked to sign in again"
xk_stored_project "Sign-in smoke" || xk_fail "the project is gone after the relaunch"
xk_quit
echo "sign-in smoke: ok"
