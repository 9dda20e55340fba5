#!/usr/bin/env bash
# The random-input run replays: one seed plans the same actions twice, and a
# window that shows at a step changes that step's action alone. No display.
set -uo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
list() { bash "$HERE/monkey.sh" --list "$@"; }
# shellcheck source=../../support/script_checks.sh
source "$HERE/../../support/script_checks.sh"
differing_lines() { diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") | sed -n 's/^\([0-9]*\)c[0-9]*$/\1/p' | tr '\n' ' '; }

FIRST=$(list 20261215 400)
SECOND=$(list 20261215 400)
check "400 actions planned" test "$(printf '%s\n' "$FIRST" | grep -c .)" -eq 400
check "one seed plans the same actions twice" test "$FIRST" = "$SECOND"
check "another seed plans other actions" test "$FIRST" != "$(list 20261216 400)"
# A sheet at steps 7 and 150: Escape there (when the draw says so), the same
# actions everywhere else.
WITH_SHEET=$(list 20261215 400 7 150)
DIFFERING=$(differing_lines "$FIRST" "$WITH_SHEET")
check "a window seen at a step changes that step only (changed: $DIFFERING)" \
  bash -c '[ -z "$(printf "%s\n" $0 | grep -vxE "7|150")" ] && [ -n "$0" ]' "$DIFFERING"
# Every kind of action comes up, each line one the run knows.
for kind in click double triple right drag wheel keys fault back quit; do
  check "the plan holds a $kind" grep -q "^$kind " <<<"$FIRST"$'\n'"$(list 7 3000)"
done
check "only known actions" test -z "$(printf '%s\n' "$FIRST" | grep -vE '^(click|double|triple|right|drag|wheel|keys|fault|back|quit|escape-other)( |$)')"

[ "$FAILURES" -eq 0 ] || exit 1
echo "monkey replay: ok"
