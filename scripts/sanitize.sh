#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/
# and runs every test there. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build-asan}"
JOBS="${JOBS:-$(nproc)}"
# GCC's UBSan leaves float-to-integer overflow out of -fsanitize=undefined.
FLAGS="-fsanitize=address,undefined -fsanitize=float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAVRI_BUILD_TESTS=ON -DKAVRI_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$FLAGS" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build "$BUILD_DIR" --parallel "$JOBS"
# halt_on_error makes a UBSan report fail its test; LeakSanitizer keeps its
# non-zero exit code (exitcode=0 would turn every ASan error into a pass too).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Only leaks of system libraries are suppressed (tests/lsan.supp), never our own.
export LSAN_OPTIONS="print_suppressions=0:suppressions=$PWD/tests/lsan.supp"
ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error --parallel "$JOBS" --timeout 1800
