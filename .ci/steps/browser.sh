#!/usr/bin/env bash
# The browser test of lorvane-html: the site of a builder-made help file
# and the catalogue of a folder of them (one in the Kamenický code page)
# opened from file:// in Debian's chromium, driven by puppeteer-core (which
# downloads no browser). Installs chromium, Node.js and npm when they are
# missing. Screenshots go to build/browser-artifacts/, the CI artifacts of
# the run; with ../shared/corpus at hand, the site of a real help file is
# photographed there too.
set -euo pipefail
cd "$(dirname "$0")/../.."

need=()
command -v chromium >/dev/null || need+=(chromium)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
if ((${#need[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  # A passing network fault should not fail the run: three tries.
  for try in 1 2 3; do
    if apt-get update -qq && apt-get install -y -qq "${need[@]}"; then break; fi
    [ "$try" = 3 ] && exit 1
    sleep 10
  done
fi

# The release build of the first CI step, or a build of its own.
build=build/release
if [ ! -x "$build/lorvane-html" ] || [ ! -x "$build/tests/html/make_html_demo" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target lorvane-html make_html_demo
fi

# puppeteer-core at the version of the lockfile, in the build tree.
node_dir=build/browser-node
mkdir -p "$node_dir"
cp tests/browser/package.json tests/browser/package-lock.json \
  tests/browser/site_test.mjs tests/browser/png.mjs "$node_dir/"
if ! cmp -s tests/browser/package-lock.json "$node_dir/node_modules/.package-lock.json.src" 2>/dev/null; then
  (cd "$node_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp tests/browser/package-lock.json "$node_dir/node_modules/.package-lock.json.src"
fi

artifacts=$PWD/build/browser-artifacts
work=$PWD/build/browser-work
rm -rf "$artifacts" "$work"
mkdir -p "$artifacts" "$work"
"$build/tests/html/make_html_demo" "$work/DEMO.HLP"
"$build/lorvane-html" -o "$work/demo_html" "$work/DEMO.HLP"
"$build/lorvane-html" --single-page -o "$work/demo_single" "$work/DEMO.HLP"
export SINGLE_PAGE=$work/demo_single

# A collection: the demo, a Czech help file and a file that is none.
mkdir -p "$work/helps/czech"
cp "$work/DEMO.HLP" "$work/helps/"
"$build/tests/html/make_html_demo" --czech "$work/helps/czech/NAPOVEDA.HLP"
echo "not a help file" >"$work/helps/readme.txt"
"$build/lorvane-html" --encoding auto -o "$work/catalogue" "$work/helps"
export CATALOGUE=$work/catalogue CATALOGUE_WORD=středníkem

second=()
corpus=../shared/corpus/tp70__TURBO.TPH
if [ -f "$corpus" ]; then
  "$build/lorvane-html" -o "$work/turbo_html" "$corpus"
  second=("$work/turbo_html")
fi
node "$node_dir/site_test.mjs" "$work/demo_html" "$artifacts" "${second[@]}"
echo "screenshots: $artifacts"
