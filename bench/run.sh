#!/bin/bash
# Builds the tool in Release, writes the large benchmark help files and times
# the tool on each against `cp` of its own output file, in the same run.
# For every file it prints the medians over REPS runs of: the tool's wall
# time, the wall time of `cp` of the tool's output, their ratio, MB/s of
# output, records per second, and the peak resident set size of the tool
# (from /usr/bin/time -v), and beside `cp` the wall time of `dd` copying the
# same output with the tool's own buffer size (a plain read/write loop
# through user space). Standard output of the tool is a file, not a
# terminal. The first line gives the machine's core count. The files: a
# text-heavy one, a repeat-heavy one (the most output for its size), real-
# sized ones (REAL_SIZES_KB and REAL.HLP, written as the large real help
# files are), many tiny records, and the keyword-lookup worst cases.
#
# Each row of the real-sized files shows its goal (the tool at most 1.5
# times cp); dd/cp is the floor of any tool that reads and writes the bytes
# through user space. Then the text-heavy file again on one processor and on
# two (taskset -c 0, -c 0,1, cp pinned alike; goals 2.5 and 2 times cp),
# and the decoder alone on one processor (the in-process benchmark, MB of
# output a second; goal 1000).
#
# Then lorvane-build: the .hlx of a realistic help file (REAL_KB, 3.5 MB of
# help file and about 5 MB of source) rebuilt, and of each help file in
# REAL_HELP (real ones, by path), its median wall time beside lorvane's
# decompile time of that help file (goals: at most 1.5 times on the
# benchmark's file, 2 times on real ones), on every processor and on two,
# and its peak RSS beside 16 MiB plus the source's size (the limit). Then
# lorvane-export in its four formats on the same files, beside lorvane's
# time (goal: 2 times) and 16 MiB plus the help file's size.
#
# Usage: bench/run.sh   (from anywhere in the source tree)
# Environment: REPS (5), TEXT_MB (256), REPEAT_MB (16), REAL_KB (3584),
#              REAL_SIZES_KB ("1024 4096"), TINY_RECORDS (4000000),
#              KEYWORD_RECORDS (1000), MISS_RECORDS (100000),
#              BENCH_DIR (build/bench/data), HTML_MB (3.5),
#              TOOL (another build of lorvane to time, a baseline),
#              REAL_HELP (real help files, by path, for the build rows).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
reps=${REPS:-5}
text_mb=${TEXT_MB:-256}
repeat_mb=${REPEAT_MB:-16}
real_kb=${REAL_KB:-3584}
real_sizes_kb=${REAL_SIZES_KB:-1024 4096}
# The tool's buffer size (its input and output buffers are both this big).
buffer_kb=256
tiny_records=${TINY_RECORDS:-4000000}
keyword_records=${KEYWORD_RECORDS:-1000}
miss_records=${MISS_RECORDS:-100000}
data=${BENCH_DIR:-$root/build/bench/data}

[[ -x /usr/bin/time ]] || { echo "run.sh: /usr/bin/time is needed (apt-get install time)"; exit 2; }

cd "$root"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
tool=${TOOL:-$root/build/bench/lorvane}
build=$root/build/bench/lorvane-build
make=$root/build/bench/bench/make_bench_files

mkdir -p "$data"
cd "$data"
echo "writing the benchmark help files into $data"
"$make" text "$text_mb" TEXT.HLP
"$make" repeats "$repeat_mb" REPEATS.HLP
for kb in $real_sizes_kb; do "$make" realistic "$kb" "REAL$kb.HLP"; done
"$make" tiny "$tiny_records" TINY.HLP
"$make" keywords-hit "$keyword_records" KWHIT.HLP
"$make" keywords-miss "$miss_records" KWMISS.HLP
"$make" realistic "$real_kb" REAL.HLP

now() { date +%s.%N; }
# timed FILE COMMAND...: runs the command and adds its wall time, in
# seconds, to FILE; returns the command's status.
timed() {
  local file=$1 start end status=0
  shift
  start=$(now)
  "$@" || status=$?
  end=$(now)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }' >>"$file"
  return "$status"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# name, help file, records in it (header and compression records included)
files=(
  "text-heavy TEXT.HLP 0"
  "repeat-heavy REPEATS.HLP 0"
  "tiny-records TINY.HLP $((tiny_records + 2))"
  "keywords-hit KWHIT.HLP $((keyword_records + 6))"
  "keywords-miss KWMISS.HLP $((miss_records + 6))"
)
for kb in $real_sizes_kb; do files+=("real-$((kb / 1024))MB REAL$kb.HLP 0"); done
files+=("real-$((real_kb * 10 / 1024 / 10)).$((real_kb * 10 / 1024 % 10))MB REAL.HLP 0")

echo "machine: $(nproc) cores, $(uname -srm); $reps runs each, medians"
printf '%-14s %9s %9s %9s %9s %9s %7s %5s %7s %9s %12s %10s\n' \
  file in_MB out_MB tool_s cp_s dd_s ratio goal dd/cp out_MB/s records/s \
  peak_RSS_KB
for entry in "${files[@]}"; do
  read -r name help records <<<"$entry"
  out=$(basename "${help%.*}" | tr 'A-Z' 'a-z').hlx
  : >tool.times; : >cp.times; : >dd.times; : >rss.kb
  for ((i = 0; i < reps; i++)); do
    rm -f "$out" copy.hlx
    timed tool.times /usr/bin/time -v -o time.log "$tool" "$help" >console.log
    sed -n 's/.*Maximum resident set size (kbytes): //p' time.log >>rss.kb
    grep -q done console.log || { echo "run.sh: $name did not finish"; cat console.log; exit 1; }
    timed cp.times cp "$out" copy.hlx
    rm -f copy.hlx
    timed dd.times dd if="$out" of=copy.hlx bs=${buffer_kb}K status=none
  done
  in_mb=$(stat -c %s "$help" | awk '{ printf "%.1f", $1 / 1e6 }')
  out_bytes=$(stat -c %s "$out")
  tool_s=$(median <tool.times)
  cp_s=$(median <cp.times)
  dd_s=$(median <dd.times)
  rss=$(median <rss.kb)
  goal=-
  [[ $name == real-* ]] && goal=1.5
  awk -v n="$name" -v in_mb="$in_mb" -v ob="$out_bytes" -v t="$tool_s" \
      -v c="$cp_s" -v d="$dd_s" -v r="$records" -v rss="$rss" -v g="$goal" 'BEGIN {
    printf "%-14s %9s %9.1f %9.3f %9.3f %9.3f %7.2f %5s %7.2f %9.0f %12s %10d\n",
      n, in_mb, ob / 1e6, t, c, d, t / c, g, d / c, ob / 1e6 / t,
      (r > 0 ? sprintf("%.0f", r / t) : "-"), rss
  }'
  rm -f copy.hlx
done

# The text-heavy file on one processor and on two, cp pinned alike: the
# tool, cp and their ratio beside the goal.
echo
echo "text-heavy on few processors; $reps runs each, medians"
printf '%-12s %9s %9s %7s %5s %9s\n' cpus tool_s cp_s ratio goal out_MB/s
for pin in "0 2.5" "0,1 2"; do
  read -r cpus goal <<<"$pin"
  : >tool.times; : >cp.times
  for ((i = 0; i < reps; i++)); do
    rm -f text.hlx copy.hlx
    timed tool.times taskset -c "$cpus" "$tool" TEXT.HLP >console.log
    timed cp.times taskset -c "$cpus" cp text.hlx copy.hlx
  done
  awk -v n="$cpus" -v t="$(median <tool.times)" -v c="$(median <cp.times)" \
      -v g="$goal" -v ob="$(stat -c %s text.hlx)" 'BEGIN {
    printf "%-12s %9.3f %9.3f %7.2f %5s %9.0f\n", n, t, c, t / c, g, ob / 1e6 / t
  }'
  rm -f copy.hlx
done

# The decoder alone on one processor (the in-process benchmark of one
# realistic 64 KB body, decoded over and over), in MB of output a second,
# beside its goal.
echo
echo "decoder on one processor (taskset -c 0), median of $reps repetitions"
decoder_mb_s=$(taskset -c 0 "$root/build/bench/bench/lorvane_bench" \
    --benchmark_filter='^BM_DecodeText$' --benchmark_repetitions="$reps" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null |
  awk -F, '$1 ~ /_median"?$/ { printf "%.0f", $6 / 1e6 }')
printf '%-14s %12s %6s\n' row out_MB/s goal
printf '%-14s %12s %6s\n' decode-text "$decoder_mb_s" 1000

# lorvane-build on the source of REAL.HLP and of each REAL_HELP file, on
# every processor and on two (taskset -c 0,1, lorvane pinned alike).
echo
echo "lorvane-build, each help file's source rebuilt; $reps runs each, medians"
printf '%-14s %5s %9s %9s %11s %12s %9s %7s %5s %12s %12s\n' file cpus \
  help_MB source_MB rebuilt_MB decompile_s build_s ratio goal peak_RSS_KB \
  limit_KB
for help in REAL.HLP ${REAL_HELP:-}; do
  goal=2
  [[ $help == REAL.HLP ]] && goal=1.5
  rm -f ./*.hlx
  "$tool" "$help" >/dev/null
  hlx=$(ls ./*.hlx)
  for cpus in all 0,1; do
    pin=()
    [[ $cpus == all ]] || pin=(taskset -c "$cpus")
    : >decompile.times; : >build.times; : >rss.kb
    for ((i = 0; i < reps; i++)); do
      timed decompile.times "${pin[@]}" "$tool" "$help" >console.log
      cp "$hlx" source.hlx
      rm -f rebuilt.hlp
      timed build.times "${pin[@]}" /usr/bin/time -v -o time.log "$build" \
        -o rebuilt.hlp source.hlx 2>build.err
      sed -n 's/.*Maximum resident set size (kbytes): //p' time.log >>rss.kb
    done
    awk -v n="$(basename "$help")" -v c="$cpus" -v h="$(stat -c %s "$help")" \
        -v s="$(stat -c %s source.hlx)" -v r="$(stat -c %s rebuilt.hlp)" \
        -v d="$(median <decompile.times)" -v b="$(median <build.times)" \
        -v rss="$(median <rss.kb)" -v g="$goal" 'BEGIN {
      printf "%-14s %5s %9.2f %9.2f %11.2f %12.3f %9.3f %7.2f %5s %12d %12d\n",
        n, c, h / 1e6, s / 1e6, r / 1e6, d, b, b / d, g, rss, 16384 + s / 1024
    }'
  done
  rm -f source.hlx rebuilt.hlp "$hlx"
done

# lorvane-export in each format on REAL.HLP and each REAL_HELP file: its
# median wall time beside lorvane's decompile time of the same file (goal:
# at most 2 times), and its peak RSS beside 16 MiB plus the input's size.
export_tool=$root/build/bench/lorvane-export
cd "$data"
echo
echo "lorvane-export, each format; $reps runs each, medians"
printf '%-18s %-9s %9s %12s %10s %7s %5s %12s %12s\n' file format help_MB \
  decompile_s export_s ratio goal peak_RSS_KB limit_KB
for help in REAL.HLP ${REAL_HELP:-}; do
  for format in json markdown text hlx; do
    : >decompile.times; : >export.times; : >rss.kb
    for ((i = 0; i < reps; i++)); do
      rm -f ./*.hlx
      timed decompile.times "$tool" "$help" >console.log
      timed export.times /usr/bin/time -v -o time.log "$export_tool" \
        -f "$format" -o export.out "$help" 2>export.err || true
      sed -n 's/.*Maximum resident set size (kbytes): //p' time.log >>rss.kb
    done
    awk -v n="$(basename "$help")" -v f="$format" -v h="$(stat -c %s "$help")" \
        -v d="$(median <decompile.times)" -v x="$(median <export.times)" \
        -v rss="$(median <rss.kb)" 'BEGIN {
      printf "%-18s %-9s %9.2f %12.3f %10.3f %7.2f %5s %12d %12d\n", n, f,
        h / 1e6, d, x, x / d, 2, rss, 16384 + h / 1024
    }'
  done
  rm -f export.out ./*.hlx
done

# lorvane-html: the whole site of a help file of HTML_MB (3.5) megabytes,
# made by the builder, against lorvane's time on the same file; the bounds
# are 3 times lorvane's time and a peak RSS of 16 MiB plus the size of the
# help source file (.hlx) that lorvane writes of it.
html_mb=${HTML_MB:-3.5}
html_tool=$root/build/bench/lorvane-html
cd "$data"
"$root/build/bench/bench/make_html_bench_file" "$html_mb" HTMLBENCH.HLP
: >lorvane.times; : >html.times; : >html_rss.kb
for ((i = 0; i < reps; i++)); do
  rm -f htmlbenc.hlx
  timed lorvane.times "$tool" HTMLBENCH.HLP >console.log
  # Each run into a new directory, as a first export is; removing the last
  # one just before would leave the file system busy with it.
  site=htmlbench_html_$i
  rm -rf "$site"
  timed html.times /usr/bin/time -v -o time.log "$html_tool" -o "$site" \
    HTMLBENCH.HLP 2>html.err
  sed -n 's/.*Maximum resident set size (kbytes): //p' time.log >>html_rss.kb
  [ -f "$site/index.html" ] || { echo "run.sh: lorvane-html wrote no site"; cat html.err; exit 1; }
done
site_files=$(ls "$site" | wc -l)
rm -rf htmlbench_html_*
hlx_kb=$(( $(stat -c %s htmlbenc.hlx) / 1024 ))
awk -v in_b="$(stat -c %s HTMLBENCH.HLP)" -v hlx="$hlx_kb" \
    -v files="$site_files" -v l="$(median <lorvane.times)" \
    -v h="$(median <html.times)" -v rss="$(median <html_rss.kb)" 'BEGIN {
  printf "\nlorvane-html on a %.1f MB help file (%d files in the site), medians:\n", in_b / 1e6, files
  printf "  lorvane %.3f s, lorvane-html %.3f s: %.2f times (bound 3)\n", l, h, h / l
  printf "  peak RSS %d KB, bound %d KB (16 MiB + the .hlx, %d KB)\n", rss, 16384 + hlx, hlx
}'
