#!/usr/bin/env bash
# Runs every benchmark from a Release build folder and prints one table of figures: median,
# minimum and maximum of each, its target and whether the median meets it. Exits 1 when a target
# is missed. Usage: bench/run.sh <build folder>
# VANTLE_BENCH_PROVIDER names another provider binary to measure (an earlier build, for a
# before-and-after table); the benchmark programs are the build folder's.
set -euo pipefail
build=${1:?usage: bench/run.sh <build folder>}
provider=$(realpath "${VANTLE_BENCH_PROVIDER:-$build/terraform-provider-vantle}")
export VANTLE_BENCH_FIGURES="$(realpath "$build")/bench-figures.tsv"
: >"$VANTLE_BENCH_FIGURES"

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date +%s)
echo "== process figures of $provider (20 runs each, whole-process measurement)"
"$build/bench/process_bench" "$provider"
if command -v terraform >/dev/null; then
  echo "== terraform plan through $(terraform version | head -1) (10 rounds)"
  "$build/bench/terraform_plan_bench" "$provider"
else
  echo "== terraform is not on PATH: no figures through the Terraform CLI"
fi
for program in json_reader_bench state_codec_bench; do
  echo "== $program"
  "$build/bench/$program"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "Load average (1, 5, 15 min): $load_before before, $load_after after; $(($(date +%s) - started)) s"
echo
awk -F'\t' '
  BEGIN { print "| figure | median | min | max | target | result |"; print "|---|---|---|---|---|---|" }
  { printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6; if ($6 == "FAIL") missed++ }
  END { printf "\n%d figures, %d targets missed\n", NR, missed; exit missed > 0 }
' "$VANTLE_BENCH_FIGURES"
