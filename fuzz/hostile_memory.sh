#!/usr/bin/env bash
# Peak memory on hostile input: the release binary decompiles two large
# help files made by make_hostile.cc and must stay below 16 MB of resident
# memory, and end as the files call for (the first complete, the second
# with "bad record" after its 32768-entry index record).
#
#   fuzz/hostile_memory.sh [LORVANE_BINARY]
set -euo pipefail
cd "$(dirname "$0")/.."
limit_kb=$((16 * 1024))

if [ ! -x /usr/bin/time ]; then
  apt-get update -qq && apt-get install -y -qq time
fi
bin=${1:-}
if [ -z "$bin" ]; then
  if [ -x build/release/lorvane ]; then
    bin=build/release/lorvane
  else
    cmake -S . -B build/hardening-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DLORVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build build/hardening-release --target lorvane >/dev/null
    bin=build/hardening-release/lorvane
  fi
fi
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -std=c++20 -O2 -Isrc -Itests/support fuzz/make_hostile.cc \
  tests/support/help_file_builder.cc src/write/*.cc src/io/*.cc \
  -o "$work/make_hostile"
"$work/make_hostile" "$work/COMPLETE.HLP" "$work/INDEX.HLP"

failed=0
check() {  # file, expected status, expected end of the console
  local file=$1 want_status=$2 want_end=$3 status=0
  (cd "$work" && /usr/bin/time -v "$bin" "$file" >console 2>time.log) ||
    status=$?
  local rss
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.log")
  local hlx
  hlx=$(stat -c %s "$work/$(echo "${file%.*}" | tr A-Z a-z).hlx")
  echo "$file: $(stat -c %s "$work/$file") bytes in, $hlx bytes out," \
    "status $status, peak RSS $rss kB (limit $limit_kb kB)"
  if [ "$status" != "$want_status" ]; then
    echo "  FAIL: status $status, expected $want_status"; failed=1
  fi
  if ! tail -c 200 "$work/console" | tr -d '\r\b' | grep -q -- "$want_end\$"; then
    echo "  FAIL: console ends: $(tail -c 80 "$work/console" | tr '\r\b' '  ')"
    failed=1
  fi
  if [ -z "$rss" ] || ((rss >= limit_kb)); then
    echo "  FAIL: peak RSS not below $limit_kb kB"; failed=1
  fi
}
check COMPLETE.HLP 0 'done'
check INDEX.HLP 255 'h: bad record'
exit $failed
