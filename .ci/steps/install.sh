#!/usr/bin/env bash
# Install and packages: installs into a temporary prefix and decompiles the
# example with the installed program, lints every manual page in docs/ and
# checks the installed ones (compressed as Debian does), makes the .deb
# and the .tar.gz with cpack, and runs the program and the manual page from
# the .deb unpacked into a scratch root.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
build=$src/build/pkg

need=()
command -v mandoc >/dev/null || need+=(mandoc)
command -v groff >/dev/null || need+=(groff-base)
command -v man >/dev/null || need+=(man-db)
command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
if ((${#need[@]})); then
  apt-get update -qq && apt-get install -y -qq "${need[@]}" >/dev/null
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "install: $*" >&2
  exit 1
}

# Runs a lorvane binary on the example in an empty directory and checks the
# console and the help source file; the first run's output is the reference
# for the later ones.
check_run() {
  local binary=$1 dir=$2
  mkdir -p "$dir"
  (cd "$dir" && "$binary" "$build/example/DEMO.HLP" >console.txt) ||
    fail "$binary exited with status $?"
  [ -f "$dir/demo.hlx" ] || fail "$binary wrote no demo.hlx"
  if [ -z "${reference:-}" ]; then
    reference=$dir
    printf '\r\nLorvane                        Version 1.02 kq271108\r\n' \
      >"$scratch/banner"
    head -c "$(stat -c %s "$scratch/banner")" "$dir/console.txt" |
      cmp -s - "$scratch/banner" || fail "console does not begin with the banner"
    tail -c 6 "$dir/console.txt" | cmp -s - <(printf 'done\r\n') ||
      fail "console does not end in done"
    printf '          rebuild: HL.EXE -e100 -p -i -odemo.hlp demo.hlx\r\n' |
      cmp -s - <(sed -n 5p "$dir/demo.hlx") || fail "header line 5 is wrong"
    tail -c 27 "$dir/demo.hlx" | cmp -s - <(printf ';COMMENT thats all, folks\r\n') ||
      fail "demo.hlx does not end with its closing line"
  else
    cmp "$reference/console.txt" "$dir/console.txt" || fail "console differs"
    cmp "$reference/demo.hlx" "$dir/demo.hlx" || fail "demo.hlx differs"
  fi
}

# Every manual page in docs/ passes groff's and mandoc's checks without a
# word.
lint_pages() {
  local page out
  for page in "$src"/docs/*.1; do
    out=$(groff -ww -z -man "$page" 2>&1) || fail "groff -ww -z -man $page: $out"
    [ -z "$out" ] || fail "groff -ww -z -man $page: $out"
    out=$(mandoc -T lint "$page" 2>&1) || fail "mandoc -T lint $page: $out"
    [ -z "$out" ] || fail "mandoc -T lint $page: $out"
  done
}

# An installed manual page: its docs/ source compressed as Debian compresses
# pages (gzip -9n, so no name or time stamp), rendered by man with its
# sections.
check_man() {
  local page=$1 source
  source=$src/docs/$(basename "$page" .gz)
  [ "${page%.gz}" != "$page" ] || fail "$page is not compressed"
  gzip -9nc "$source" | cmp -s - "$page" || fail "$page is not gzip -9n of $source"
  MANWIDTH=80 MANPAGER=cat man -l "$page" >"$scratch/man.txt" 2>"$scratch/man.err"
  if [ -s "$scratch/man.err" ]; then fail "man -l: $(cat "$scratch/man.err")"; fi
  for section in NAME SYNOPSIS DESCRIPTION OUTPUT "EXIT STATUS" DIAGNOSTICS \
    FILES EXAMPLES NOTES; do
    grep -q "^$section" "$scratch/man.txt" || fail "$page lacks $section"
  done
}

# The files that an install or a package holds, and nothing else: the
# programs, the copyright, the JSON Schema of lorvane-export and every page
# of docs/, compressed.
expected=$({
  printf '%s\n' bin/lorvane bin/lorvane-build bin/lorvane-export \
    bin/lorvane-html share/doc/lorvane/copyright \
    share/doc/lorvane/lorvane-export.schema.json
  for page in "$src"/docs/*.1; do
    echo "share/man/man1/$(basename "$page").gz"
  done
} | sort)
check_files() {
  local root=$1 got
  got=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
  [ "$got" = "$expected" ] || fail "$root holds:
$got"
}

echo "-- the manual pages in docs/ (groff -ww, mandoc -T lint)"
lint_pages

echo "-- build (build/pkg)"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DLORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build"

echo "-- the built program on the example"
check_run "$build/lorvane" "$scratch/built"

echo "-- cmake --install into a temporary prefix"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_files "$scratch/prefix"
check_run "$scratch/prefix/bin/lorvane" "$scratch/installed"
usage=$("$scratch/prefix/bin/lorvane" | tr -d '\r' | tail -1)
[ "$usage" = "usage: lorvane [ helpfile ]" ] || fail "usage line: $usage"
for page in "$scratch"/prefix/share/man/man1/*; do check_man "$page"; done
# The installed lorvane-build rebuilds the example's source to a help file
# that decompiles to that source again.
mkdir -p "$scratch/rebuild/again"
(cd "$scratch/rebuild" && "$scratch/prefix/bin/lorvane" "$build/example/DEMO.HLP" >/dev/null &&
  "$scratch/prefix/bin/lorvane-build" -o again/DEMO.HLP demo.hlx &&
  cd again && "$scratch/prefix/bin/lorvane" DEMO.HLP >/dev/null &&
  cmp -s demo.hlx ../demo.hlx) || fail "the installed lorvane-build's round trip"
(cd "$scratch" && "$scratch/prefix/bin/lorvane-html" -o site "$build/example/DEMO.HLP") ||
  fail "the installed lorvane-html failed on the example"
[ -f "$scratch/site/index.html" ] || fail "lorvane-html wrote no index.html"
grep -q '<a href="screen-1.html">Getting started</a>' "$scratch/site/index.html" ||
  fail "the example's site has no link from its contents"

# The installed lorvane-export: the example as JSON, and its UTF-8 source
# built by the installed lorvane-build into the help file that the source
# in its code page gives.
(cd "$scratch/rebuild" &&
  "$scratch/prefix/bin/lorvane-export" -o demo.json "$build/example/DEMO.HLP" &&
  grep -q '"title": "Getting started"' demo.json &&
  "$scratch/prefix/bin/lorvane-export" -f hlx -o demo.utf8.hlx "$build/example/DEMO.HLP" &&
  "$scratch/prefix/bin/lorvane-build" --encoding cp437 -o UTF8.HLP demo.utf8.hlx &&
  cmp -s UTF8.HLP again/DEMO.HLP) || fail "the installed lorvane-export"

echo "-- cpack"
rm -f "$build"/lorvane*.deb "$build"/lorvane*.tar.gz
(cd "$build" && cpack)
deb=$(ls "$build"/lorvane_*.deb)
tgz=$(ls "$build"/lorvane-*.tar.gz)

echo "-- the .deb unpacked with dpkg -x"
dpkg -x "$deb" "$scratch/root"
check_files "$scratch/root/usr"
check_run "$scratch/root/usr/bin/lorvane" "$scratch/from-deb"
"$scratch/root/usr/bin/lorvane-export" --version | grep -q '^lorvane-export ' ||
  fail "the .deb's lorvane-export"
for page in "$scratch"/root/usr/share/man/man1/*; do check_man "$page"; done
for field in Maintainer Description Depends; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail ".deb has no $field"
done

echo "-- the .tar.gz"
mkdir "$scratch/tgz"
tar -xzf "$tgz" -C "$scratch/tgz"
check_files "$scratch/tgz"/lorvane-*
check_run "$(echo "$scratch"/tgz/lorvane-*/bin/lorvane)" "$scratch/from-tgz"
for page in "$scratch"/tgz/lorvane-*/share/man/man1/*; do check_man "$page"; done
