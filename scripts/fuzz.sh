#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds,
# FUZZ_JOBS of them at once (default: one per processor; each target runs on
# one). Seeds in fuzz/corpus/<target>/ are read, never written: new inputs go
# to a throw-away folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-5}
jobs=${FUZZ_JOBS:-$(nproc)}
# Undefined behaviour counts as a finding, not a line in the log.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

run_one() {
  local f=$1 name
  name=$(basename "$f")
  mkdir -p "$work/$name"
  local dirs=("$work/$name")
  [ -d "fuzz/corpus/$name" ] && dirs+=("fuzz/corpus/$name")
  "$f" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/$name-" "${dirs[@]}" \
    2>"$work/$name.log"
}

targets=()
for f in "$build"/fuzz/*; do
  [ -f "$f" ] && [ -x "$f" ] && targets+=("$f")
done

echo "fuzz: ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
running=0
for f in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  (run_one "$f" && touch "$work/$(basename "$f").passed") &
  running=$((running + 1))
done
wait || true

failed=0
for f in "${targets[@]}"; do
  name=$(basename "$f")
  if [ -e "$work/$name.passed" ]; then
    echo "fuzz: $name"
    grep -E '^stat::number_of_executed_units' "$work/$name.log" | sed "s/^/  /" || true
    continue
  fi
  failed=1
  echo "fuzz: $name FAILED" >&2
  tail -n 60 "$work/$name.log" >&2
  for a in "$work/$name"-*; do
    [ -f "$a" ] && cp "$a" "$build/" && echo "fuzz: failing input kept as $build/$(basename "$a")" >&2
  done
done
exit "$failed"
