#!/usr/bin/env bash
# The whole test suite built with ThreadSanitizer (halt on the first report):
# the tests run the decompilation on several processors, so that the text
# pipeline's threads meet every stop and every way the reads are split.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --workflow --preset tsan
