#!/usr/bin/env bash
# Reformats every C++ source file with .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
git ls-files -z '*.cpp' '*.h' | xargs -0 -r "$CLANG_FORMAT" -i --style=file
