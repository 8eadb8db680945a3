#!/usr/bin/env bash
# End-to-end tests of the Windows lorvane.exe (and lorvane-build.exe and
# lorvane-export.exe beside it) under Wine, against the Linux
# build of the same sources.
#
#   run_wine_tests.sh LORVANE_EXE LINUX_LORVANE EXAMPLE_HLP [CORPUS_DIR]
#
# EXAMPLE_HLP is the example help file written by the host build. When
# CORPUS_DIR is given and exists, every file in it must give the same exit
# status, console bytes and .hlx bytes on both builds, but for header line 4,
# which names the program as each platform gives it; and the lorvane-build
# beside each, where there is one, must rebuild each complete .hlx to the
# same bytes.
set -uo pipefail
export LC_ALL=C

if (($# < 3)); then
  echo "usage: $0 LORVANE_EXE LINUX_LORVANE EXAMPLE_HLP [CORPUS_DIR]" >&2
  exit 2
fi
exe=$(realpath "$1")
linux=$(realpath "$2")
example=$(realpath "$3")
corpus=${4:-}
# lorvane-build and lorvane-export beside each lorvane.
build_exe=$(dirname "$exe")/lorvane-build.exe
linux_build=$(dirname "$linux")/lorvane-build
export_exe=$(dirname "$exe")/lorvane-export.exe
linux_export=$(dirname "$linux")/lorvane-export
wine=${WINE:-$(command -v wine64 || command -v wine || true)}
if [ -z "$wine" ]; then
  echo "wine not found" >&2
  exit 2
fi

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*"
}

# The first start of Wine sets up its prefix, which takes several seconds.
start=$SECONDS
"$wine" wineboot --init >"$work/wineboot.log" 2>&1
wineserver -w >/dev/null 2>&1 || true
echo "wine prefix ready in $((SECONDS - start)) s"
drive_c="$WINEPREFIX/drive_c"

# run_win DIR OUT ARGS...: runs lorvane under Wine in DIR, console bytes to
# OUT; sets rc.
run_win() {
  local dir=$1 out=$2
  shift 2
  (cd "$dir" && timeout 120 "$wine" "$@" >"$out" 2>"$out.err" </dev/null)
  rc=$?
}
run_linux() {
  local dir=$1 out=$2
  shift 2
  (cd "$dir" && timeout 120 "$linux" "$@" >"$out" 2>"$out.err" </dev/null)
  rc=$?
}

crlf=$'\r\n'
banner="${crlf}Lorvane                        Version 1.02 kq271108${crlf}"
stars=$(printf '%*s' 75 '' | tr ' ' '*')
# The expected bytes go into `want` (a command substitution would drop the
# final line end).
usage_of() {  # PROGRAM_NAME
  want="${banner}decompiles Borland helpfiles into textfiles (*.hlx)${crlf}usage: $1 [ helpfile ]${crlf}"
}
header_of() {  # HELP_NAME_AND_EXT HELP_NAME PROGRAM_NAME_AND_EXT
  want=";CBEGIN${crlf}${stars}${crlf}          Borland helpfile $1${crlf}          decompiled with $3 Version 1.02 kq271108${crlf}          rebuild: HL.EXE -e100 -p -i -o$1 $2.hlx${crlf}${stars}${crlf};CEND${crlf}${crlf}"
}

# expect_bytes NAME FILE EXPECTED
expect_bytes() {
  if cmp -s "$2" <(printf '%s' "$3"); then
    pass
  else
    fail "$1: got"
    od -c "$2" | head -20
  fi
}
expect_rc() {  # NAME GOT WANT
  if [ "$2" -eq "$3" ]; then pass; else fail "$1: exit status $2, want $3"; fi
}

# Everything but header line 4 of a help source file.
without_line4() { sed '4d' "$1"; }

mkdir -p "$drive_c/BIN" "$drive_c/DOCS" "$work/cwd/BIN" "$work/cwd/DOCS"
cp "$exe" "$drive_c/BIN/TOOL.EXE"
cp "$exe" "$work/cwd/BIN/LORVANE.EXE"
cp "$example" "$drive_c/DOCS/MANUAL.HLP"
cp "$example" "$work/cwd/DOCS/MANUAL.HLP"

# --- The usage text: the program's name from a Windows path. ---------------
# program path | arguments | name in the usage line
usage_cases=(
  'C:\BIN\TOOL.EXE||tool'
  'BIN\LORVANE.EXE||lorvane'
  'BIN\LORVANE.EXE|ONE TWO|lorvane'
)
for c in "${usage_cases[@]}"; do
  IFS='|' read -r program args name <<<"$c"
  # shellcheck disable=SC2086
  run_win "$work/cwd" "$work/usage.out" "$program" $args
  expect_rc "usage via $program $args" "$rc" 0
  usage_of "$name"
  expect_bytes "usage via $program $args" "$work/usage.out" "$want"
done

# --- The header block for DOS style paths. ---------------------------------
# program path | help file path | help name and ext | name | program in line 4
header_cases=(
  'C:\BIN\TOOL.EXE|C:\DOCS\MANUAL.HLP|manual.hlp|manual|tool.exe'
  'BIN\LORVANE.EXE|DOCS\MANUAL.HLP|manual.hlp|manual|lorvane.exe'
  'BIN\LORVANE.EXE|C:MANUAL.HLP|manual.hlp|manual|lorvane.exe'
)
for c in "${header_cases[@]}"; do
  IFS='|' read -r program help name_ext name prog_ext <<<"$c"
  rm -f "$work/cwd/$name.hlx"
  if [ "$help" == 'C:MANUAL.HLP' ]; then
    # A drive without a directory: the drive's current directory, the root.
    cp "$example" "$drive_c/MANUAL.HLP"
  fi
  run_win "$work/cwd" "$work/header.out" "$program" "$help"
  expect_rc "header for $help" "$rc" 0
  if [ -f "$work/cwd/$name.hlx" ]; then
    header_of "$name_ext" "$name" "$prog_ext"
    head -c "${#want}" "$work/cwd/$name.hlx" >"$work/header.got"
    expect_bytes "header for $help" "$work/header.got" "$want"
  else
    fail "header for $help: no $name.hlx in the current directory"
  fi
done

# Started by the command interpreter under a name without ".exe": header
# line 4 still names the program's own file.
rm -f "$work/cwd/manual.hlx"
run_win "$work/cwd" "$work/header.out" cmd /c 'BIN\LORVANE DOCS\MANUAL.HLP'
expect_rc "header via cmd" "$rc" 0
expect_bytes "header via cmd, line 4" <(sed -n 4p "$work/cwd/manual.hlx") \
  "          decompiled with lorvane.exe Version 1.02 kq271108"$'\r\n'

# --- A complete decompilation, byte for byte that of the Linux build. ------
mkdir -p "$work/ex/win" "$work/ex/linux"
cp "$example" "$work/ex/DEMO.HLP"
run_win "$work/ex/win" "$work/ex/win.out" "$exe" '..\DEMO.HLP'
win_rc=$rc
run_linux "$work/ex/linux" "$work/ex/linux.out" ../DEMO.HLP
expect_rc "example, Windows" "$win_rc" 0
expect_rc "example, Linux" "$rc" 0
if cmp -s "$work/ex/win.out" "$work/ex/linux.out"; then
  pass
else
  fail "example: console bytes differ"
  cmp "$work/ex/win.out" "$work/ex/linux.out"
fi
if cmp -s <(without_line4 "$work/ex/win/demo.hlx") \
          <(without_line4 "$work/ex/linux/demo.hlx"); then
  pass
else
  fail "example: demo.hlx differs beyond line 4"
fi
expect_bytes "example, Windows line 4" <(sed -n 4p "$work/ex/win/demo.hlx") \
  "          decompiled with lorvane.exe Version 1.02 kq271108"$'\r\n'
expect_bytes "example, Linux line 4" <(sed -n 4p "$work/ex/linux/demo.hlx") \
  "          decompiled with lorvane. Version 1.02 kq271108"$'\r\n'
if grep -q $'\r\r' "$work/ex/win/demo.hlx" "$work/ex/win.out"; then
  fail "example: CR CR in the output"
else
  pass
fi

# --- Run-time errors from the system's error numbers. ----------------------
mkdir -p "$work/err/DOCS"
cp "$example" "$work/err/DEMO.HLX"
# help file argument | exit status | location
error_cases=(
  'NOPE.HLP|2|0001:0010'          # no such file
  'NODIR\NOPE.HLP|3|0001:0010'    # no such directory
  'C:\NODIR\NOPE.HLP|3|0001:0010'
  '*.HLX|3|0001:0010'             # not expanded: an invalid name
  'DOCS|5|0001:0020'              # a directory, as on Linux
  'DEMO.HLX|5|0001:0030'          # the help source file is the help file
  'DOCS\..\DEMO.HLX|5|0001:0030'
)
for c in "${error_cases[@]}"; do
  IFS='|' read -r help code site <<<"$c"
  run_win "$work/err" "$work/err.out" "$exe" "$help"
  expect_rc "error for $help" "$rc" "$code"
  expect_bytes "error for $help" "$work/err.out" \
    "${banner}Runtime error $(printf '%03d' "$code") at $site.${crlf}"
done
if cmp -s "$work/err/DEMO.HLX" "$example"; then
  pass
else
  fail "the help file named like its help source file was changed"
fi

# --- Ctrl-C: exit status 255 and no message. -------------------------------
# The help file comes through a pipe that is held open, so the run waits for
# it; the interrupt comes while it waits.
mkdir -p "$work/int"
mkfifo "$work/int/PIPE.HLP"
exec 3<>"$work/int/PIPE.HLP"
head -c 40 "$example" >&3
(cd "$work/int" && exec timeout 120 "$wine" "$exe" PIPE.HLP >"$work/int.out" 2>/dev/null </dev/null 3>&-) &
runner=$!
for _ in $(seq 600); do
  [ -s "$work/int/pipe.hlx" ] && break
  sleep 0.1
done
sleep 1
kill -INT "$(pgrep -P "$runner")" 2>/dev/null
# The interrupt takes effect after the next record: records of an unknown
# type and no body follow, a few at a time, until the run has ended, so
# that a slow delivery of the interrupt cannot let the run finish.
for _ in $(seq 300); do
  kill -0 "$runner" 2>/dev/null || break
  printf '\007\000\000' >&3 2>/dev/null || break
  sleep 0.2
done
exec 3>&-
wait "$runner"
expect_rc "Ctrl-C" "$?" 255
if grep -q -e done -e Runtime "$work/int.out"; then
  fail "Ctrl-C: a message on the console"
  od -c "$work/int.out" | tail -5
else
  pass
fi

# check_export NAME HELPFILE DIR: lorvane-export.exe writes every format of
# HELPFILE to the Linux build's bytes, and lorvane-build.exe --encoding
# builds the UTF-8 source to the Linux build's help file.
check_export() {
  local name=$1 help=$2 d=$3 format ok=1
  [ -x "$export_exe" ] && [ -x "$linux_export" ] || return 0
  mkdir -p "$d"
  cp "$help" "$d/IN.HLP"
  for format in json markdown text hlx; do
    (cd "$d" && timeout 120 "$wine" "$export_exe" -f $format --encoding cp852 \
      -o win.$format IN.HLP >/dev/null 2>&1 </dev/null)
    local win_rc=$?
    (cd "$d" && "$linux_export" -f $format --encoding cp852 -o linux.$format \
      IN.HLP >/dev/null 2>&1 </dev/null)
    local linux_rc=$?
    if ((win_rc != linux_rc)) || ! cmp -s "$d/win.$format" "$d/linux.$format"; then
      ok=0
      echo "  $name: lorvane-export.exe -f $format (status $win_rc) differs"
    fi
  done
  if ((ok)) && [ -f "$d/linux.hlx" ] && [ -x "$build_exe" ]; then
    (cd "$d" && timeout 120 "$wine" "$build_exe" --encoding cp852 -o WIN.HLP \
      linux.hlx >/dev/null 2>&1 </dev/null)
    local build_rc=$?
    (cd "$d" && "$linux_build" --encoding cp852 -o LINUX.HLP linux.hlx \
      >/dev/null 2>&1 </dev/null)
    if ((build_rc != 0)) || ! cmp -s "$d/WIN.HLP" "$d/LINUX.HLP"; then
      ok=0
      echo "  $name: lorvane-build.exe --encoding cp852 (status $build_rc) differs"
    fi
  fi
  if ((ok)); then
    pass
    echo "$name: lorvane-export.exe's four formats and lorvane-build.exe --encoding as on Linux"
  else
    fail "$name: lorvane-export.exe"
  fi
}
check_export example "$example" "$work/export-example"

# --- The real help files, when they are at hand. ---------------------------
if [ -n "$corpus" ] && [ -d "$corpus" ]; then
  ln -s "$(realpath "$corpus")" "$work/corpus"
  for f in "$work"/corpus/*; do
    [ -f "$f" ] || continue
    base=$(basename "$f")
    [[ $base == *.md ]] && continue
    d="$work/run-$base"
    mkdir -p "$d/win" "$d/linux"
    run_win "$d/win" "$d/win.out" "$exe" "..\\..\\corpus\\$base"
    win_rc=$rc
    run_linux "$d/linux" "$d/linux.out" "../../corpus/$base"
    ok=1
    [ "$win_rc" -eq "$rc" ] || { ok=0; echo "  $base: exit status $win_rc, Linux $rc"; }
    cmp -s "$d/win.out" "$d/linux.out" || { ok=0; echo "  $base: console bytes differ"; }
    win_files=$(cd "$d/win" && ls)
    linux_files=$(cd "$d/linux" && ls)
    if [ "$win_files" != "$linux_files" ]; then
      ok=0
      echo "  $base: files $win_files, Linux $linux_files"
    else
      for out in $win_files; do
        cmp -s <(without_line4 "$d/win/$out") <(without_line4 "$d/linux/$out") ||
          { ok=0; echo "  $base: $out differs beyond line 4"; }
      done
    fi
    if ((ok)); then
      pass
      echo "corpus $base: exit status $rc, console and .hlx as on Linux"
    else
      fail "corpus file $base"
    fi
    # lorvane-build.exe rebuilds the Linux .hlx to the Linux build's bytes.
    if ((rc == 0)) && [ -x "$build_exe" ] && [ -x "$linux_build" ]; then
      hlx=$(cd "$d/linux" && ls)
      mkdir -p "$d/rebuild"
      cp "$d/linux/$hlx" "$d/rebuild/source.hlx"
      (cd "$d/rebuild" && timeout 120 "$wine" "$build_exe" -o win.hlp \
        source.hlx >build.out 2>&1 </dev/null)
      build_rc=$?
      (cd "$d/rebuild" && "$linux_build" -o linux.hlp source.hlx \
        >>build.out 2>&1 </dev/null)
      if ((build_rc == 0)) && cmp -s "$d/rebuild/win.hlp" "$d/rebuild/linux.hlp"; then
        pass
        echo "corpus $base: lorvane-build.exe rebuilds its .hlx to the Linux bytes"
      else
        fail "corpus file $base: lorvane-build.exe (status $build_rc) differs"
      fi
    fi
    ((rc == 0)) && check_export "corpus $base" "$f" "$d/export"
  done
else
  echo "no corpus folder: the real help files are not compared"
fi

echo "wine: $passed passed, $failed failed"
((failed == 0))
