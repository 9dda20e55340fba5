#!/usr/bin/env bash
# Judges the walk's screenshots against the reference walk. Per shot, the
# regions reference/masks.txt lists (what changes from run to run: the
# picture at a moving playhead, today's date, a temporary folder's name) are
# blanked in both pictures; of the rest, pixels whose colour differs by more
# than FUZZ are counted, and more than LIMIT of them fail the shot. A real
# change (a word cut or not, a label, a control moved) changes hundreds of
# pixels; anti-aliasing and a caret's blink change a few dozen at most.
# A failed shot leaves NAME.actual.png (the masked shot) and NAME.diff.png
# (differences in red) beside it. A shot without a reference fails too.
# Usage: compare_shots.sh <shots-folder> <reference-folder>
set -euo pipefail
SHOTS="$1"
REFERENCES="$2"
FUZZ="${KAVRI_SHOT_FUZZ:-10%}"
LIMIT="${KAVRI_SHOT_LIMIT:-60}"
MASKS="$REFERENCES/masks.txt"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

# The -draw arguments that blank the shot's masked regions.
mask_arguments() {
  [ -f "$MASKS" ] || return 0
  awk -v shot="$1" '$1 == shot { printf "-draw\nrectangle %s %s\n", $2, $3 }' "$MASKS"
}

FAILED=0
for reference in "$REFERENCES"/*.png; do
  name="$(basename "$reference" .png)"
  shot="$SHOTS/$name.png"
  if [ ! -f "$shot" ]; then
    echo "compare: $name was not taken" >&2
    FAILED=$((FAILED + 1))
    continue
  fi
  # compare would judge only the part two sizes share.
  expected_size=$(identify -format '%wx%h' "$reference")
  actual_size=$(identify -format '%wx%h' "$shot")
  if [ "$expected_size" != "$actual_size" ]; then
    echo "compare: $name is $actual_size, its reference $expected_size" >&2
    cp "$shot" "$SHOTS/$name.actual.png"
    FAILED=$((FAILED + 1))
    continue
  fi
  mapfile -t draw < <(mask_arguments "$name")
  convert "$reference" -fill black "${draw[@]}" "$WORK/expected.png"
  convert "$shot" -fill black "${draw[@]}" "$WORK/actual.png"
  # compare ends with 1 when the pictures differ at all, 2 on an error:
  # only its count counts here.
  status=0
  count=$(compare -metric AE -fuzz "$FUZZ" "$WORK/expected.png" "$WORK/actual.png" "$WORK/diff.png" 2>&1) || status=$?
  if [ "$status" -gt 1 ] || ! [[ "$count" =~ ^[0-9]+$ ]]; then
    echo "compare: $name cannot be compared with its reference: $count" >&2
    FAILED=$((FAILED + 1))
  elif [ "$count" -gt "$LIMIT" ]; then
    echo "compare: $name differs from its reference in $count pixels (at most $LIMIT)" >&2
    cp "$WORK/actual.png" "$SHOTS/$name.actual.png"
    cp "$WORK/diff.png" "$SHOTS/$name.diff.png"
    FAILED=$((FAILED + 1))
  else
    printf 'compare: %-16s %5d pixels differ\n' "$name" "$count"
  fi
done
for shot in "$SHOTS"/*.png; do
  case "$shot" in *.actual.png | *.diff.png) continue ;; esac
  if [ ! -f "$REFERENCES/$(basename "$shot")" ]; then
    echo "compare: $(basename "$shot") has no reference" >&2
    FAILED=$((FAILED + 1))
  fi
done
[ "$FAILED" -eq 0 ] || {
  echo "compare: $FAILED screenshots differ from the reference walk (actual and diff pictures in $SHOTS)" >&2
  exit 1
}
