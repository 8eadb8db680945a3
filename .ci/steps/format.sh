#!/usr/bin/env bash
# Formatting: every C++ source and header under src/, tools/, tests/, bench/ and
# fuzz/ must be as clang-format 14 writes it (.clang-format: Google style).
# With LORVANE_FORMAT_ADVISORY=1 the files that differ are listed and the
# step passes anyway.
set -euo pipefail
cd "$(dirname "$0")/../.."

format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  apt-get update -qq && apt-get install -y -qq clang-format-14 >/dev/null
  format=$(command -v clang-format-14)
fi
"$format" --version | grep -q 'version 14\.' ||
  { echo "format: $format is not clang-format 14" >&2; exit 1; }

mapfile -t files < <(git ls-files -- 'src/*.cc' 'src/*.h' 'tools/*.cc' 'tools/*.h' 'tests/*.cc' \
  'tests/*.h' 'bench/*.cc' 'bench/*.h' 'fuzz/*.cc' 'fuzz/*.h')
unformatted=()
for f in "${files[@]}"; do
  "$format" --style=file --dry-run --Werror "$f" >/dev/null 2>&1 ||
    unformatted+=("$f")
done

if ((${#unformatted[@]} == 0)); then
  echo "format: all ${#files[@]} files are formatted"
  exit 0
fi
printf 'format: not formatted (run %s -i on them):\n' "$format" >&2
printf '  %s\n' "${unformatted[@]}" >&2
if [ "${LORVANE_FORMAT_ADVISORY:-}" = 1 ]; then
  echo "format: WARNING: advisory only, the formatting is not enforced" >&2
  exit 0
fi
exit 1
