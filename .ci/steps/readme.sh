#!/usr/bin/env bash
# The README's first two commands as a new user types them: a fresh clone of
# this repository (its HEAD) in a new private folder (mktemp -d, mode 0700),
# then the command that builds and runs the example, then the test command,
# one after the other in one shell from the clone's root. As root first,
# after installing what the README says a machine needs, then as an
# unprivileged user, made when missing. The commands are read from the
# README, so that what is checked is what it prints. No ../shared/corpus is
# beside these clones, as beside a user's: the test command must list the
# tests that skip for want of it, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
user=lorvane-ci

fail() {
  echo "readme: $*" >&2
  exit 1
}

# The first two ```sh blocks of the README, one line each.
mapfile -t commands < <(awk '/^```sh$/ { inside = 1; blocks++; next }
  /^```/ { inside = 0; next }
  inside && blocks <= 2' README.md)
((${#commands[@]} == 2)) ||
  fail "the README's first two sh blocks are not one command each: ${commands[*]}"
first=${commands[0]}
second=${commands[1]}
[[ $first == *"DEMO.HLP"* ]] || fail "the first command runs no example: $first"
echo "-- the README's commands:"
printf '   %s\n' "$first" "$second"
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "-- (the clones hold HEAD; the changes not committed are not in them)"

scratch=$(mktemp -d -p /tmp)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
git bundle create "$scratch/repository.bundle" HEAD 2>/dev/null
chmod 644 "$scratch/repository.bundle"

# What a user runs, the two commands typed as they are printed.
{
  cat <<EOF
set -uo pipefail
dir=\$(mktemp -d)
trap 'rm -rf "\$dir"' EXIT
[ "\$(stat -c %a "\$dir")" = 700 ] || { echo "readme: \$dir is not private"; exit 1; }
git -c advice.detachedHead=false clone -q "$scratch/repository.bundle" "\$dir/lorvane" || exit 1
cd "\$dir/lorvane"
echo "-- in \$PWD as \$(id -un)"
EOF
  printf '%s\n' "$first"
  echo 's=$?; [ "$s" = 0 ] || { echo "readme: the first command failed with status $s"; exit 1; }'
  echo '[ -f build/release/example/demo.hlx ] || { echo "readme: no demo.hlx"; exit 1; }'
  printf '%s\n' "$second"
  echo 's=$?; [ "$s" = 0 ] || { echo "readme: the second command failed with status $s"; exit 1; }'
} >"$scratch/type.sh"
chmod 644 "$scratch/type.sh"

# Checks the log of one user's run: the example's console, and the skipped
# tests listed with their reasons.
check_log() {
  local log=$1
  grep -q "i'm working" "$log" || fail "the example's console is not in $log"
  grep -q "^-- Skipped tests ([0-9]*), and why:" "$log" ||
    fail "the test command does not list the tests that skipped, and why"
  if grep -q "(no reason given)" "$log"; then
    fail "a test skipped without a reason"
  fi
  grep -q "^  [A-Za-z]*Test\.[A-Za-z]*: no corpus at " "$log" ||
    fail "the corpus tests do not say why they skip"
}

run() {
  local who=$1 log=$scratch/$1.log status=0
  echo "-- as $who"
  start=$SECONDS
  if [ "$who" = "$(id -un)" ]; then
    bash "$scratch/type.sh" >"$log" 2>&1 || status=$?
  else
    runuser -l "$who" -c "bash $scratch/type.sh" >"$log" 2>&1 || status=$?
  fi
  if ((status != 0)); then
    tail -n 60 "$log"
    fail "the README's commands failed as $who (status $status)"
  fi
  check_log "$log"
  grep -A 20 "^-- Skipped tests" "$log" | sed 's/^/   /'
  echo "-- as $who: passed in $((SECONDS - start)) s"
}

if [ "$(id -u)" = 0 ]; then
  # What the README says a machine needs, installed where it is missing.
  read -r -a packages < <(grep -o 'apt-get install [^`]*' README.md | head -n 1 |
    sed 's/^apt-get install //')
  ((${#packages[@]})) || fail "the README names no packages to install"
  missing=()
  for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if ((${#missing[@]})); then
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  run root
  id "$user" >/dev/null 2>&1 ||
    useradd --create-home --shell /bin/bash "$user"
  run "$user"
else
  # Not root: the user running CI is the unprivileged one.
  run "$(id -un)"
fi
