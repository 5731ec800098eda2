#!/usr/bin/env bash
# Runs every test of a sanitizer build (ASan+UBSan, or the TSan build).
# Most tests spend their time waiting on sockets, child processes and
# time-outs, not on the processor: CTest runs four entries per processor (at
# most 16; CTEST_JOBS to choose), the longest first.
set -euo pipefail
build=${1:-build-asan}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
jobs=$(($(nproc) * 4))
if ((jobs > 16)); then jobs=16; fi
ctest --test-dir "$build" --output-on-failure -j "${CTEST_JOBS:-$jobs}" --timeout 300
