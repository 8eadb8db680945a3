#!/usr/bin/env bash
# The whole tree, tests and benchmarks included, built with g++ 12 and with
# clang 14, every warning an error: the code must compile with neither
# saying a word. Each compiler is installed where it is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
command -v g++-12 >/dev/null || need+=(g++-12)
command -v clang++-14 >/dev/null || need+=(clang-14)
[ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
if ((${#need[@]})); then
  apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null
fi

for compiler in g++-12 clang++-14; do
  build=build/warnings-$compiler
  echo "-- $compiler ($build)"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DLORVANE_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$build"
done
