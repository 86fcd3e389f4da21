#!/usr/bin/env bash
# Regenerates cmake/generated/cold_path_layout.ld from a profile of what a user runs: terraform
# plan of one vantle_secrets block read over https, every provider process that Terraform starts
# running under callgrind. Run it again when start-up, the first calls or the libraries change,
# and when `scripts/cold_path_layout.py --check` (part of CI) says too little of it still matches.
# Needs terraform on PATH, valgrind, python3 and openssl.
# Usage: scripts/cold-path-layout.sh [build folder [layout]]: the build folder is build-layout and
# the layout written cmake/generated/cold_path_layout.ld unless named.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build-layout}")
layout=$(realpath -m "${2:-$root/cmake/generated/cold_path_layout.ld}")
for tool in terraform valgrind python3 openssl; do
  command -v "$tool" >/dev/null || { echo "cold-path-layout: $tool is needed" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTLE_LINK_MAP=ON >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target terraform-provider-vantle fake-vantle-server

work=$(mktemp -d)
server_pid=
trap '[ -n "$server_pid" ] && kill "$server_pid"; [ -n "${KEEP_PROFILES:-}" ] || rm -rf "$work"' EXIT

# A CA and a server certificate for 127.0.0.1; the provider trusts the CA through SSL_CERT_FILE,
# the system's bundle with the CA appended.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=layout-ca \
  -keyout "$work/ca-key.pem" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost \
  -keyout "$work/server-key.pem" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
openssl x509 -req -days 1 -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" \
  -CAcreateserial -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" >"$work/bundle.pem"

coproc SERVER {
  exec "$build/fake-vantle-server" \
    --data "$root/examples/data-sources/vantle_secrets/fake-vantle-secrets.json" \
    --tls-cert "$work/server.pem" --tls-key "$work/server-key.pem" 2>/dev/null
}
server_pid=$SERVER_PID
read -r port <&"${SERVER[0]}"

# Terraform finds a wrapper that runs the real provider under callgrind, one profile per process.
mkdir -p "$work/plugins" "$work/profiles" "$work/home" "$work/config"
cat >"$work/plugins/terraform-provider-vantle" <<EOF
#!/bin/sh
exec valgrind --tool=callgrind --dump-instr=yes --callgrind-out-file="$work/profiles/callgrind.%p" \
  "$build/terraform-provider-vantle" "\$@"
EOF
chmod +x "$work/plugins/terraform-provider-vantle"
cat >"$work/cli.tfrc" <<EOF
provider_installation {
  dev_overrides {
    "registry.terraform.io/tools/vantle" = "$work/plugins"
  }
  direct {}
}
EOF
cat >"$work/config/main.tf" <<EOF
terraform {
  required_providers {
    vantle = { source = "registry.terraform.io/tools/vantle" }
  }
}

provider "vantle" {
  endpoint = "https://127.0.0.1:$port"
  token    = "demo-token"
}

data "vantle_secrets" "database" {
  project      = "web-app"
  environment  = "prod"
  folder       = "/database"
  include_root = true
}
EOF
HOME="$work/home" TF_CLI_CONFIG_FILE="$work/cli.tfrc" CHECKPOINT_DISABLE=1 \
  SSL_CERT_FILE="$work/bundle.pem" terraform -chdir="$work/config" plan -input=false -no-color \
  >"$work/plan.txt" || { cat "$work/plan.txt"; exit 1; }

python3 "$root/scripts/cold_path_layout.py" "$build/terraform-provider-vantle.map" \
  terraform-provider-vantle "$work"/profiles/callgrind.* >"$layout.new" ||
  { rm -f "$layout.new"; exit 1; }
mv "$layout.new" "$layout"
echo "cold-path-layout: $layout written from $(ls "$work/profiles" | wc -l) provider processes"
