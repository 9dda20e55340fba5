#!/usr/bin/env bash
# Lists the C++ source files .clang-format would change; fails when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT="${CLANG_FORMAT:-clang-format}"
status=0
while IFS= read -r -d '' file; do
  if ! "$CLANG_FORMAT" --style=file "$file" | cmp -s - "$file"; then
    echo "needs formatting: $file"
    status=1
  fi
done < <(git ls-files -z '*.cpp' '*.h')
if [ "$status" -ne 0 ]; then
  echo "Run scripts/format.sh to fix." >&2
fi
exit "$status"
