#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test;
# KST_JOBS sets the number of compile and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=${KST_BUILD:-build-asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKST_SANITIZE=ON -DKST_BENCH=ON
cmake --build "$build" -j "${KST_JOBS:-$(nproc)}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "${KST_JOBS:-$(nproc)}" --timeout 300
