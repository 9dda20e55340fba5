#!/usr/bin/env bash
# Installs the dependencies, configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KAVRI_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi
BUILD_DIR="${BUILD_DIR:-build}"
JOBS="$(nproc)"
# The options are set every time, so a folder configured otherwise before
# still builds the tests.
# CI builds without debug information: nobody debugs a CI build, and the
# debug information costs about 30 % of the compile time. KAVRI_BUILD_TYPE
# picks another build type.
BUILD_TYPE="RelWithDebInfo"
if [ "${CI:-}" = "true" ]; then BUILD_TYPE="Release"; fi
BUILD_TYPE="${KAVRI_BUILD_TYPE:-$BUILD_TYPE}"
# The benchmarks are built on a developer's run, not in CI: they are about a
# third of a clean build (one program each, most of them with the widget
# libraries) and CI runs none of them. KAVRI_BUILD_BENCH=ON builds them there.
BENCH="ON"
if [ "${CI:-}" = "true" ]; then BENCH="OFF"; fi
BENCH="${KAVRI_BUILD_BENCH:-$BENCH}"
# Test programs compile as unity builds here: a one-off build of everything
# then loads the precompiled headers once per batch instead of once per
# file (day-to-day builds keep one file per compiler run, see CONTRIBUTING).
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DKAVRI_BUILD_TESTS=ON -DKAVRI_BUILD_BENCH="$BENCH" \
  -DKAVRI_UNITY="${KAVRI_UNITY:-ON}"
cmake --build "$BUILD_DIR" --parallel "$JOBS"
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --parallel "$JOBS" --timeout 600
