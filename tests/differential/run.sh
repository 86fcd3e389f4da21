#!/usr/bin/env bash
# Installs Go and the Unicode character database from Debian when missing (through the set-up
# script), builds the oracle and runs the differential driver of a build directory.
# Usage: tests/differential/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(realpath "${1:?usage: tests/differential/run.sh BUILD_DIR [SECONDS]}")
seconds=${2:-60}
cd "$(dirname "$0")/../.."

bash scripts/setup.sh golang-go unicode-data

# The oracle is one file of standard library only: no module, no network.
GO111MODULE=off GOCACHE="$build/go-cache" GOPATH="$build/go-path" GOFLAGS= \
  go build -o "$build/differential-oracle" tests/differential/oracle/oracle.go
"$build/tests/differential/differential_driver" "$build/differential-oracle" "$PWD" "$seconds"
