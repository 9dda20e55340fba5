#!/usr/bin/env bash
# The walk's screenshot judgement on two of its own references: the same
# picture, a blink of the caret and softened edges pass; one word that looks
# otherwise fails and leaves the actual picture and a diff; a masked region
# may change at will; a missing or extra shot fails.
set -uo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
missing() {
  echo "compare shots: $1 is not installed" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 77
}
for tool in convert compare; do command -v "$tool" >/dev/null || missing "$tool (imagemagick)"; done
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
# shellcheck source=../../support/script_checks.sh
source "$HERE/../../support/script_checks.sh"
REFS="$TMP/references"
mkdir -p "$REFS"
cp "$HERE/reference/13b-arrows.png" "$HERE/reference/13a-word-cut.png" "$REFS/"
# The preview's picture of 13a is masked.
echo "13a-word-cut 827,137 1279,541 the picture" >"$REFS/masks.txt"
judge() { bash "$HERE/compare_shots.sh" "$1" "$REFS" >"$TMP/out" 2>&1; }
fails() { ! judge "$1"; }
shots() { # shots NAME: a fresh folder of the references' pictures
  rm -rf "${TMP:?}/$1"
  mkdir -p "$TMP/$1"
  cp "$REFS"/*.png "$TMP/$1/"
  echo "$TMP/$1"
}

SAME=$(shots same)
check "the reference pictures pass" judge "$SAME"

NEAR=$(shots near)
convert "$NEAR/13b-arrows.png" -fill white -draw "rectangle 300,180 300,195" "$NEAR/13b-arrows.png"
convert "$NEAR/13a-word-cut.png" -blur 0x0.3 -fill white -draw "rectangle 900,300 1100,400" "$NEAR/13a-word-cut.png"
check "a caret, softened edges and a change under a mask pass" judge "$NEAR"

WORD=$(shots word)
# "about" as the selection shows it, over the plain word.
convert "$WORD/13b-arrows.png" \( "$REFS/13a-word-cut.png" -crop 60x20+60+204 \) -geometry +60+204 -composite \
  "$WORD/13b-arrows.png"
check "one word that looks otherwise fails" fails "$WORD"
check "the failure names the shot" grep -q "13b-arrows differs" "$TMP/out"
check "the actual picture and the diff are left" test -f "$WORD/13b-arrows.actual.png" -a -f "$WORD/13b-arrows.diff.png"
check "the passing shot leaves nothing" test ! -e "$WORD/13a-word-cut.diff.png"

MISSING=$(shots missing)
rm "$MISSING/13a-word-cut.png"
check "a shot not taken fails" fails "$MISSING"
EXTRA=$(shots extra)
cp "$EXTRA/13b-arrows.png" "$EXTRA/20-new.png"
check "a shot without a reference fails" fails "$EXTRA"
SMALL=$(shots small)
convert "$SMALL/13b-arrows.png" -crop 1280x800+0+0 +repage "$SMALL/13b-arrows.png"
check "a shot of another size fails" fails "$SMALL"

[ "$FAILURES" -eq 0 ] || exit 1
echo "compare shots: ok"
