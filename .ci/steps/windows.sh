#!/usr/bin/env bash
# The Windows build: lorvane.exe cross-built with MinGW-w64 and tested end
# to end under Wine against the Linux build. Installs the cross compiler and
# Wine when they are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
  need+=(g++-mingw-w64-x86-64-posix)
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] ||
  need+=(wine wine64)
if ((${#need[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  # A passing network fault should not fail the run: three tries.
  for try in 1 2 3; do
    if apt-get update -qq && apt-get install -y -qq "${need[@]}"; then break; fi
    [ "$try" = 3 ] && exit 1
    sleep 10
  done
fi
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine)

# The Linux build to compare with, and the example help file it writes: the
# release build of the first CI step, or a build of its own.
host=build/release
if [ ! -x "$host/lorvane" ] || [ ! -f "$host/example/DEMO.HLP" ]; then
  host=build/win-host
  cmake -S . -B "$host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLORVANE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$host"
fi

cmake --preset mingw >/dev/null
cmake --build --preset mingw

start=$SECONDS
WINE="$wine" bash tests/wine/run_wine_tests.sh build/mingw/lorvane.exe \
  "$host/lorvane" "$host/example/DEMO.HLP" ../shared/corpus
echo "wine tests ran in $((SECONDS - start)) s"
