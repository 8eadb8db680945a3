#!/usr/bin/env bash
# Peak memory on hostile input: the release binary decompiles two large
# help files made by make_hostile.cc and must stay below 16 MB of resident
# memory, and end as the files call for (the first complete, the second
# with "bad record" after its 32768-entry index record). Then lorvane-build
# and lorvane-html, built beside it, read the large help source files of
# make_hostile_sources.cc and must stay within 16 MiB plus twice the
# source's size, each reporting the first error at its line; and
# lorvane-html and lorvane-export on a source of 100,000 tiny screens and
# on the help file built of it, within 16 MiB plus twice either's size;
# both on help files of screens smaller than a screen's contents.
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
    cmake --build build/hardening-release --target lorvane lorvane-build \
      lorvane-html lorvane-export >/dev/null
    bin=build/hardening-release/lorvane
  fi
fi
bin=$(cd "$(dirname "$bin")" && pwd)/$(basename "$bin")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -std=c++20 -O2 -Isrc -Itests/support fuzz/make_hostile.cc \
  tests/support/help_file_builder.cc src/helpfile/write/*.cc src/io/*.cc \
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

# The companions on hostile sources.
dir=$(dirname "$bin")
"${CXX:-c++}" -std=c++20 -O2 fuzz/make_hostile_sources.cc \
  -o "$work/make_hostile_sources"
"$work/make_hostile_sources" "$work"
# program, source, expected status, expected first line; $options go
# before -o, and with $keep_out set the output of the row before stays.
options=()
check_source() {
  local program=$1 file=$2 want_status=$3 want_first=$4
  local status=0
  [ -n "${keep_out:-}" ] || rm -rf "$work/out" "$work"/.out.*
  (cd "$work" && /usr/bin/time -v "$dir/$program" "${options[@]}" -o out \
    "$file" >/dev/null 2>time.log) || status=$?
  local rss size limit first
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.log")
  size=$(stat -c %s "$work/$file")
  limit=$((16 * 1024 + 2 * size / 1024))
  first=$(head -n 1 "$work/time.log")
  echo "$program ${options[*]} $file: $size bytes, status $status, peak RSS $rss kB" \
    "(limit $limit kB)"
  if [ "$status" != "$want_status" ]; then
    echo "  FAIL: status $status, expected $want_status"; failed=1
  fi
  if [[ "$first" != "$want_first"* ]]; then
    echo "  FAIL: first line: $first"; failed=1
  fi
  if [ -z "$rss" ] || ((rss > limit)); then
    echo "  FAIL: peak RSS above $limit kB"; failed=1
  fi
}
for program in lorvane-build lorvane-html; do
  prefix=
  [ "$program" = lorvane-html ] && prefix="lorvane-html: "
  check_source $program EARLY.hlx 1 \
    "${prefix}EARLY.hlx:50: screen 3 is opened a second time"
  check_source $program NUMBERS.hlx 1 \
    "${prefix}NUMBERS.hlx:64010: screen number 16000 is past the context table"
  check_source $program LINE.hlx 1 "${prefix}LINE.hlx:10: the screen's text is"
  check_source $program LINKS.hlx 1 "${prefix}LINKS.hlx:10: the screen's text is"
  check_source $program TAGS.hlx 1 "${prefix}TAGS.hlx:9370: the tag record grows"
  check_source $program INDEX.hlx 1 \
    "${prefix}INDEX.hlx:21857: the index record grows"
  check_source $program HEADERS.hlx 0 ""
done
check_source lorvane-build VALID.hlx 0 ""
check_source lorvane-html VALID.hlx 0 ""
# A million pages take lorvane-html minutes to write: the build alone.
check_source lorvane-build TINY.hlx 0 ""
# Very many tiny screens: what the site and the export keep per screen,
# from the source and from the help file built of it (the smaller input).
"$dir/lorvane-build" -o "$work/MANY.HLP" "$work/MANY.hlx" >/dev/null
for file in MANY.hlx MANY.HLP; do
  check_source lorvane-html "$file" 0 ""
  # Again over the site just made, which --force replaces.
  options=(--force) keep_out=1
  check_source lorvane-html "$file" 0 ""
  keep_out=
  for format in json markdown text hlx; do
    options=(-f "$format")
    check_source lorvane-export "$file" 0 ""
  done
  options=()
done
# lorvane-export on help files of screens that take less of the file than
# the contents of a screen: 300,000 empty text records, and 400,000 of
# TINY.hlx's one-line screens built by lorvane-build (and that source),
# within 16 MiB plus twice either's size; and both piped in.
"$work/make_hostile" /dev/null /dev/null "$work/EMPTY.HLP"
at=$(grep -a -b -m 1 -F ';SCREEN noscreen400000' "$work/TINY.hlx" | cut -d: -f1)
{ head -c $((at - 4)) "$work/TINY.hlx"; printf '\r\n;COMMENT thats all, folks\r\n'; } \
  >"$work/FEW.hlx"
"$dir/lorvane-build" -o "$work/FEW.HLP" "$work/FEW.hlx" >/dev/null
for file in EMPTY.HLP FEW.HLP FEW.hlx; do
  for format in json markdown text hlx; do
    options=(-f "$format")
    check_source lorvane-export "$file" 0 ""
  done
done
options=()
for file in FEW.HLP FEW.hlx; do
  for format in json hlx; do
    status=0
    (cd "$work" && cat "$file" | /usr/bin/time -v "$dir/lorvane-export" \
      -f "$format" -o out /dev/stdin >/dev/null 2>time.log) || status=$?
    rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.log")
    limit=$((16 * 1024 + 2 * $(stat -c %s "$work/$file") / 1024))
    echo "lorvane-export -f $format $file through a pipe: status $status," \
      "peak RSS $rss kB (limit $limit kB)"
    if [ "$status" != 0 ] || [ -z "$rss" ] || ((rss > limit)); then
      echo "  FAIL"; failed=1
    fi
  done
done
# lorvane-html on the same help files, and on 100,000 links to a screen
# that the file lacks (MANY.hlx with one on every screen), also listed.
sed 's/^x\r$/\x02a\x02\r\n;KEYWORD 100\r/' "$work/MANY.hlx" >"$work/MISSING.hlx"
"$dir/lorvane-build" -o "$work/MISSING.HLP" "$work/MISSING.hlx" >/dev/null 2>&1
for file in EMPTY.HLP FEW.HLP MISSING.HLP; do
  check_source lorvane-html "$file" 0 ""
done
# With -v each of those links is listed.
options=(-v)
check_source lorvane-html MISSING.HLP 0 ""
options=()
exit $failed
