#!/usr/bin/env bash
# Installs Go and the Unicode character database from Debian when missing, builds the oracle and
# runs the differential driver of a build directory.
# Usage: tests/differential/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(realpath "${1:?usage: tests/differential/run.sh BUILD_DIR [SECONDS]}")
seconds=${2:-60}
cd "$(dirname "$0")/../.."

missing=()
for p in golang-go unicode-data; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "differential: installing ${missing[*]}"
  sudo_cmd=()
  ((EUID == 0)) || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The oracle is one file of standard library only: no module, no network.
GO111MODULE=off GOCACHE="$build/go-cache" GOPATH="$build/go-path" GOFLAGS= \
  go build -o "$build/differential-oracle" tests/differential/oracle/oracle.go
"$build/tests/differential/differential_driver" "$build/differential-oracle" "$PWD" "$seconds"
