#!/usr/bin/env bash
# The export checked with public libraries: the JSON of every sample help
# file and corpus file against docs/lorvane-export.schema.json, and their
# Markdown rendered with CommonMark with every link resolving.
#   check_exports.sh BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when python3-jsonschema or python3-markdown-it is
# missing, except under CI=true, where that fails.
set -euo pipefail
build=$1 source=$2
corpus="$source/../shared/corpus"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/tests/export/make_export_samples" "$work"
cp "$build/example/DEMO.HLP" "$work/"
"$build/tests/html/make_html_demo" "$work/SITE.HLP"
"$build/tests/html/make_html_demo" --czech "$work/NAPOVEDA.HLP"
inputs=("$work"/*.HLP)
if [ -d "$corpus" ]; then
  for f in "$corpus"/*; do
    [ -f "$f" ] && [ "${f##*.}" != md ] && inputs+=("$f")
  done
else
  echo "no corpus at $corpus: the sample help files only"
fi

jsons=() mds=()
for f in "${inputs[@]}"; do
  base=$(basename "$f")
  status=0
  "$build/lorvane-export" -f json -o "$work/$base.json" "$f" 2>/dev/null || status=$?
  # Status 1 with no output: not a help file.
  [ -f "$work/$base.json" ] || continue
  jsons+=("$work/$base.json")
  "$build/lorvane-export" -f markdown -o "$work/$base.md" "$f" 2>/dev/null || true
  mds+=("$work/$base.md")
done

# Debian's python3 holds Debian's python3-jsonschema and python3-markdown-it.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
result=0
for what in json markdown; do
  status=0
  if [ $what = json ]; then
    "$python" "$source/tests/export/check_exports.py" json \
      "$source/docs/lorvane-export.schema.json" "${jsons[@]}" || status=$?
  else
    "$python" "$source/tests/export/check_exports.py" markdown "${mds[@]}" ||
      status=$?
  fi
  if [ $status = 77 ]; then
    if [ "${CI:-}" = true ]; then
      echo "CI must check the $what export: install python3-jsonschema and python3-markdown-it"
      exit 1
    fi
    echo "skipped the $what check: apt-get install python3-jsonschema python3-markdown-it"
    result=77
  elif [ $status != 0 ]; then
    exit 1
  fi
done
exit $result
