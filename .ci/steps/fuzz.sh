#!/usr/bin/env bash
# Bounded libFuzzer runs of the whole decompilation, of the website of any
# input (lorvane-html), of lorvane-build's reading and writing and of its
# reading of a UTF-8 source (--encoding): built with
# the fuzz preset, started from the builder's seed corpus (the .hlx of the
# builder's files for lorvane-build) with a fixed seed. Any crash, sanitizer
# report, leak, time-out or memory blow-up fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${LORVANE_FUZZ_SECONDS:-120}
site_seconds=${LORVANE_SITE_FUZZ_SECONDS:-60}
build_seconds=${LORVANE_BUILD_FUZZ_SECONDS:-60}
utf8_seconds=${LORVANE_UTF8_FUZZ_SECONDS:-30}
cmake --preset fuzz
cmake --build --preset fuzz

work=build/fuzz/run
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
build/fuzz/fuzz/make_fuzz_seeds "$work/seeds"

status=0
build/fuzz/fuzz/decompile_fuzzer -seed=1 -max_total_time="$seconds" \
  -rss_limit_mb=512 -malloc_limit_mb=64 -timeout=10 -max_len=300000 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$work/seeds" >"$work/log" 2>&1 || status=$?
# The progress lines are many; the rest tells what happened.
grep -v -E '^#[0-9]+' "$work/log" | tail -n 60 || true
if ((status != 0)) || [ -n "$(ls -A "$work/artifacts")" ]; then
  echo "fuzz: finding(s) in $work/artifacts:"
  ls -l "$work/artifacts"
  exit 1
fi

# The website of any input (lorvane-html's library), from the same seeds.
mkdir -p "$work/site-corpus" "$work/site-artifacts"
status=0
build/fuzz/fuzz/site_fuzzer -seed=1 -max_total_time="$site_seconds" \
  -rss_limit_mb=1024 -malloc_limit_mb=128 -timeout=10 -max_len=300000 \
  -print_final_stats=1 -artifact_prefix="$work/site-artifacts/" \
  "$work/site-corpus" "$work/seeds" >"$work/site-log" 2>&1 || status=$?
grep -v -E '^#[0-9]+' "$work/site-log" | tail -n 30 || true
if ((status != 0)) || [ -n "$(ls -A "$work/site-artifacts")" ]; then
  echo "fuzz: site finding(s) in $work/site-artifacts:"
  ls -l "$work/site-artifacts"
  exit 1
fi

# lorvane-build: every source ends in errors with their lines or in a help
# file that lorvane reads to its end.
work=build/fuzz/run-build
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
build/fuzz/fuzz/make_build_seeds "$work/seeds"
status=0
build/fuzz/fuzz/build_fuzzer -seed=1 -max_total_time="$build_seconds" \
  -rss_limit_mb=512 -malloc_limit_mb=64 -timeout=10 -max_len=300000 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" \
  "$work/corpus" "$work/seeds" >"$work/log" 2>&1 || status=$?
grep -v -E '^#[0-9]+' "$work/log" | tail -n 30 || true
if ((status != 0)) || [ -n "$(ls -A "$work/artifacts")" ]; then
  echo "fuzz: finding(s) in $work/artifacts:"
  ls -l "$work/artifacts"
  exit 1
fi

# lorvane-build --encoding: a UTF-8 source is refused at a line of its own or
# converted into bytes that give it back, and read.
utf8_work=build/fuzz/run-utf8
rm -rf "$utf8_work"
mkdir -p "$utf8_work/corpus" "$utf8_work/artifacts"
build/fuzz/fuzz/make_utf8_seeds "$work/seeds" "$utf8_work/seeds"
status=0
build/fuzz/fuzz/utf8_source_fuzzer -seed=1 -max_total_time="$utf8_seconds" \
  -rss_limit_mb=512 -malloc_limit_mb=64 -timeout=10 -max_len=300000 \
  -print_final_stats=1 -artifact_prefix="$utf8_work/artifacts/" \
  "$utf8_work/corpus" "$utf8_work/seeds" >"$utf8_work/log" 2>&1 || status=$?
grep -v -E '^#[0-9]+' "$utf8_work/log" | tail -n 30 || true
if ((status != 0)) || [ -n "$(ls -A "$utf8_work/artifacts")" ]; then
  echo "fuzz: finding(s) in $utf8_work/artifacts:"
  ls -l "$utf8_work/artifacts"
  exit 1
fi
