#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it (.clang-format at the
# root), and names the lines. `clang-format -i FILE` fixes one. clang-format 14, as the files were
# formatted with: another version lays some constructs out differently.
#
#   check-format.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format-14}
jobs=${1:-$(nproc)}
started=$SECONDS
count=$(git ls-files -- '*.cpp' '*.h' '*.inc' | wc -l)
if ! git ls-files -z -- '*.cpp' '*.h' '*.inc' |
  xargs -0 -P "$jobs" -n 40 "$format" --dry-run --Werror; then
  echo "check-format: files differ from clang-format's layout: run $format -i on them" >&2
  exit 1
fi
echo "check-format: $count files as clang-format lays them out ($((SECONDS - started)) s)"
