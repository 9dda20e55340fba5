#!/usr/bin/env bash
# Prints the folder of the sample project ("footage/", "sample-manifest.json")
# made by GENERATOR (scripts/make-sample-project.sh by default) under
# CACHE_DIR, making it only when no folder for this version of the generator
# is there: the walk and the sample-project tests of one build folder share
# one. Makers wait for each other; a folder appears whole or not at all.
#
# Usage: tests/support/sample_project.sh CACHE_DIR [GENERATOR]
set -euo pipefail

CACHE="$1"
GENERATOR="${2:-$(cd "$(dirname "$0")/../.." && pwd)/scripts/make-sample-project.sh}"
HASH="$(sha1sum "$GENERATOR" | cut -c1-10)"
OUT="$CACHE/sample-project-$HASH"
mkdir -p "$CACHE"

if [ ! -f "$OUT/sample-manifest.json" ]; then
  exec {lock}>"$CACHE/sample-project.lock"
  flock "$lock"
  if [ ! -f "$OUT/sample-manifest.json" ]; then
    work="$(mktemp -d "$CACHE/.sample-project-XXXXXX")"
    if ! bash "$GENERATOR" "$work" >&2; then
      rm -rf "$work"
      echo "sample_project.sh: $GENERATOR failed" >&2
      exit 1
    fi
    rm -rf "$OUT"
    mv "$work" "$OUT"
  fi
  exec {lock}>&-
fi
echo "$OUT"
