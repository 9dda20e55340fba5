#!/usr/bin/env bash
# Installs the dependencies, builds and starts Kavri.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KAVRI_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRI_BUILD_TESTS=OFF -DKAVRI_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
if [ -x "$BUILD_DIR/src/app/kavri" ]; then
  exec "$BUILD_DIR/src/app/kavri" "$@"
fi
echo "Kavri has no application window yet: only its libraries and tests build so far." >&2
exit 1
