#!/usr/bin/env bash
# clang-tidy 14 over every source of the programs (src/ and tools/), with
# the checks of .clang-tidy: a finding fails the step. The build it reads is
# a clang build with its compilation database; the headers the sources
# include are checked with them.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
command -v clang++-14 >/dev/null || need+=(clang-14)
command -v run-clang-tidy-14 >/dev/null || need+=(clang-tidy-14)
if ((${#need[@]})); then
  apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null
fi

build=build/tidy
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DLORVANE_BUILD_TESTS=OFF >/dev/null
# The embedded assets and other generated sources must exist first.
cmake --build "$build" >/dev/null

root=$(pwd)
out=$build/tidy.log
jobs=$(nproc 2>/dev/null || echo 2)
run-clang-tidy-14 -p "$build" -j "$jobs" -quiet \
  "^$root/(src|tools)/" >"$out" 2>&1 || true
findings=$(grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' \
  <(sed 's/\x1b\[[0-9;]*m//g' "$out") | sort -u || true)
if [ -n "$findings" ]; then
  printf 'tidy: clang-tidy findings:\n%s\n' "$findings" >&2
  exit 1
fi
echo "tidy: no finding in $(grep -c '"file"' "$build/compile_commands.json") sources"
