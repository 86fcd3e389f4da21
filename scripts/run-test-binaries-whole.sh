#!/usr/bin/env bash
# Runs each GoogleTest binary of tests/unit in a build folder whole: every test of the binary in one
# process, one after another. ctest starts a process for each test, so state that one test leaves
# behind (a static, a registration, a thread) never reaches the next there; here it fails the run.
# A binary that fails has GoogleTest's own output shown.
#
#   run-test-binaries-whole.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: run-test-binaries-whole.sh BUILD_DIR}" && pwd)
# As long as ctest gives a single test (make test's --timeout), for a binary that hangs.
limit_seconds=${TEST_BINARY_TIMEOUT:-300}

mapfile -t binaries < <(find "$build/tests/unit" -name CMakeFiles -prune -o -type f -perm -u+x -print |
  sort)
if ((${#binaries[@]} == 0)); then
  echo "run-test-binaries-whole: no test binaries under $build/tests/unit: build the tests first" >&2
  exit 1
fi

# What ctest gives every test (see tests/CMakeLists.txt).
export VANTLE_PROVIDER_BINARY="$build/terraform-provider-vantle"
output=$(mktemp)
trap 'rm -f "$output"' EXIT
failed=0
for binary in "${binaries[@]}"; do
  name=${binary#"$build/"}
  started=$SECONDS
  # In the binary's folder, as ctest runs it.
  if (cd "$(dirname "$binary")" && timeout "$limit_seconds" "$binary") >"$output" 2>&1; then
    echo "ok    $name ($((SECONDS - started)) s)"
  else
    status=$?
    echo "FAIL  $name (exit status $status after $((SECONDS - started)) s)"
    cat "$output"
    failed=$((failed + 1))
  fi
done
if ((failed > 0)); then
  echo "run-test-binaries-whole: $failed of ${#binaries[@]} test binaries failed when run whole" >&2
  exit 1
fi
