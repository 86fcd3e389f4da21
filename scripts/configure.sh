#!/usr/bin/env bash
# Configures build folder DIR with CMake arguments ARGS. A folder that is not configured yet is
# configured after the machine's set-up (scripts/setup.sh), which configure needs; should that
# first configure fail, it leaves no cache behind, so that the next run sets up again.
#
#   configure.sh DIR [ARGS...]
set -euo pipefail
dir=${1:?usage: configure.sh DIR [ARGS...]}
shift
if [[ -f "$dir/CMakeCache.txt" ]]; then
  exec cmake -S . -B "$dir" "$@"
fi
bash "$(dirname "$0")/setup.sh"
cmake -S . -B "$dir" "$@" || { status=$?; rm -f "$dir/CMakeCache.txt"; exit "$status"; }
