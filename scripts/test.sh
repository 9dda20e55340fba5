#!/usr/bin/env bash
# Installs the dependencies, configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KAVRI_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD_DIR" --parallel "$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 600
