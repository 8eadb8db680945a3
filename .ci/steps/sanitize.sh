#!/usr/bin/env bash
# The whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
# (halt on the first error), then a large hostile help file run under the
# sanitized binary and, built without sanitizers, measured for peak memory.
set -euo pipefail
cd "$(dirname "$0")/../.."

echo "-- test suite under ASan/UBSan (cmake --workflow --preset asan)"
cmake --workflow --preset asan

echo "-- hostile input: peak memory"
bash fuzz/hostile_memory.sh
