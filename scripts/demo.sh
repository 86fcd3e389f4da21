#!/usr/bin/env bash
# Runs the demo from a build folder: the provider against the fake vantle server with the sample
# secrets of the data source's example. With the Terraform CLI on PATH, Terraform itself applies
# that example in a temporary folder (dev_overrides point it at the build folder, so no
# `terraform init`; the endpoint and token come from VANTLE_ENDPOINT and VANTLE_TOKEN, as the
# example says) and shows the outputs; without it, the built-in driver (vantle-demo) drives the
# provider as Terraform would. Extra arguments: --show-sensitive also shows a secret's value.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
example="$root/examples/data-sources/vantle_secrets"
data="$example/fake-vantle-secrets.json"

if ! command -v terraform >/dev/null; then
  echo "demo: no terraform on PATH; running the built-in driver, which speaks to the provider as Terraform does"
  echo
  exec "$build/vantle-demo" --provider "$build/terraform-provider-vantle" \
    --server "$build/fake-vantle-server" --data "$data" "$@"
fi

show_sensitive=false
for arg in "$@"; do
  case "$arg" in
    --show-sensitive) show_sensitive=true ;;
    *)
      echo "usage: $0 [BUILD_DIR] [--show-sensitive]" >&2
      exit 2
      ;;
  esac
done

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

"$build/fake-vantle-server" --data "$data" --token demo-token >"$work/port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/port" ]] && break
  sleep 0.1
done
port=$(head -n1 "$work/port")
[[ -n "$port" ]] || { echo "demo: the fake vantle server did not start" >&2; exit 1; }
endpoint="http://127.0.0.1:$port"

cat >"$work/terraform.rc" <<HCL
provider_installation {
  dev_overrides {
    "registry.terraform.io/tools/vantle" = "$build"
  }
  direct {}
}
HCL
mkdir "$work/config"
cp "$example/data-source.tf" "$work/config/main.tf"

export TF_CLI_CONFIG_FILE="$work/terraform.rc" CHECKPOINT_DISABLE=1 \
  VANTLE_ENDPOINT="$endpoint" VANTLE_TOKEN=demo-token
[[ -t 1 ]] || export TF_CLI_ARGS=-no-color  # colours only on a terminal
# Each command as a user would type it, then what Terraform prints.
run() {
  echo "\$ terraform $*"
  terraform -chdir="$work/config" "$@"
  echo
}

echo "fake vantle server listening at $endpoint (in VANTLE_ENDPOINT; token demo-token, in VANTLE_TOKEN)"
echo "$(terraform version | head -n1), provider from $build (dev_overrides, no init)"
echo
run apply -auto-approve -input=false
run output
if $show_sensitive; then
  run output -raw database_password
else
  echo "run \`make demo DEMO_FLAGS=--show-sensitive\` to see a secret's value as well"
fi
echo
echo "the fake vantle server received:"
sed 's/^/  /' "$work/server.log"
