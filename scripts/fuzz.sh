#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for the given number of seconds.
# Seeds in fuzz/corpus/<target>/ are read, never written: new inputs go to a
# throw-away folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
seconds=${2:-5}
# Undefined behaviour counts as a finding, not a line in the log.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
work=$(mktemp -d "${TMPDIR:-/tmp}/velquor-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
for f in "$build"/fuzz/*; do
  [ -f "$f" ] && [ -x "$f" ] || continue
  name=$(basename "$f")
  mkdir -p "$work/$name"
  dirs=("$work/$name")
  [ -d "fuzz/corpus/$name" ] && dirs+=("fuzz/corpus/$name")
  echo "fuzz: $name for ${seconds}s"
  "$f" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$work/$name-" "${dirs[@]}" \
      2>"$work/$name.log" || {
    tail -n 60 "$work/$name.log" >&2
    for a in "$work/$name"-*; do [ -f "$a" ] && echo "fuzz: failing input kept as $(cp "$a" "$build/" && echo "$build/$(basename "$a")")" >&2; done
    exit 1
  }
  grep -E '^stat::number_of_executed_units' "$work/$name.log" | sed "s/^/  /" || true
done
