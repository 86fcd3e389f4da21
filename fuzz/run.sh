#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a set time each. Each starts from the committed
# seeds and regressions; what it learns goes to <build>/fuzz-corpus, its log to <build>/fuzz-logs,
# and an input that breaks it to <build>/fuzz-artifacts. Exits non-zero when any target failed.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET]
set -euo pipefail
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
cd "$(dirname "$0")/.."

failed=()
for source in fuzz/*_fuzzer.cpp; do
  target=$(basename "$source" .cpp)
  work=$build/fuzz-corpus/$target
  artifacts=$build/fuzz-artifacts/$target
  log=$build/fuzz-logs/$target.log
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  inputs=("$work" "fuzz/corpus/$target")
  [[ -d fuzz/regressions/$target ]] && inputs+=("fuzz/regressions/$target")
  echo "fuzz: $target for ${seconds}s"
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "${inputs[@]}" >"$log" 2>&1; then
    grep -h "stat::number_of_executed_units" "$log" | sed "s/^/fuzz: $target: /"
  else
    failed+=("$target")
    tail -n 40 "$log"
    echo "fuzz: $target FAILED (log: $log, input in $artifacts)"
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
