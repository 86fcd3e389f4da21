#!/usr/bin/env bash
# Runs the demo from a build folder: the provider against the fake vantle server with the sample
# secrets in examples/. Extra arguments go to vantle-demo (--show-sensitive).
set -euo pipefail
build=${1:-build}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
exec "$build/vantle-demo" --provider "$build/terraform-provider-vantle" \
  --server "$build/fake-vantle-server" --data "$root/examples/fake-vantle-secrets.json" "$@"
