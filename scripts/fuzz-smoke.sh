#!/usr/bin/env bash
# Gives every built fuzz target a short, bounded run over its seed corpus. A crash, leak or
# sanitizer report fails the run.
set -euo pipefail
build=${1:-build/fuzz}
seconds=${FUZZ_SECONDS:-20}
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
count=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$root/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  seeds=()
  [ -d "$corpus" ] && seeds=("$corpus")
  echo "fuzz: $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/" \
    "$work" "${seeds[@]}" >"$work.log" 2>&1 ||
    { tail -n 40 "$work.log"; echo "fuzz: $name failed; its input is kept in $work"; exit 1; }
  rm -rf "$work" "$work.log"
  count=$((count + 1))
done
echo "fuzz: $count targets ran clean"
