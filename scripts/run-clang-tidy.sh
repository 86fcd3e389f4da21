#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over our own sources (internal/ and main.cpp, and
# the headers of internal/ they include) as the build in BUILD_DIR compiles them
# (compile_commands.json; the generated protobuf headers must be built). Fails on any finding.
#
#   run-clang-tidy.sh BUILD_DIR [JOBS]
#
# clang-tidy 16, not 14: clang 14 has no std::source_location, which the logging uses.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: run-clang-tidy.sh BUILD_DIR [JOBS]}" && pwd)
jobs=${2:-$(nproc)}
tidy=${CLANG_TIDY:-clang-tidy-16}
if [[ ! -f "$build/compile_commands.json" ]]; then
  echo "run-clang-tidy: no $build/compile_commands.json: configure and build first" >&2
  exit 1
fi

mapfile -t files < <(git -C "$root" ls-files 'internal/*.cpp' main.cpp)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
started=$SECONDS
# The commands are g++'s: -Wno-error keeps a warning of clang's own (which the checks do not ask
# for) from failing a -Werror build's file, and clang ignores the warning options it does not know.
# A library's files reach the headers of internal/ through its include folder in the build
# (CMakeLists.txt), the tests' through the source tree. Each file's findings go to a file of their
# own, so that parallel runs do not interleave them.
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -I{} sh -c '
    "$0" -p "$1" --quiet --header-filter="^($2|$1/layer-include/[^/]+)/internal/" \
      --extra-arg=-Wno-error --extra-arg=-Wno-unknown-warning-option "$2/$3" \
      >"$4/$(echo "$3" | tr / _).log" 2>&1' "$tidy" "$build" "$root" {} "$out" || status=$?

# A header's finding is reported by every file that includes it: each is shown once.
findings=$(cat "$out"/*.log | grep -E '^/.*: (warning|error): ' | sort -u || true)
if ((status != 0)); then
  cat "$out"/*.log | grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' || true
  echo "run-clang-tidy: $(grep -c . <<<"$findings") finding(s) in ${#files[@]} files" \
    "($((SECONDS - started)) s, $jobs jobs)" >&2
  exit 1
fi
echo "run-clang-tidy: ${#files[@]} files clean ($((SECONDS - started)) s, $jobs jobs)"
