#!/usr/bin/env bash
# Installs a built provider, stripped, where Terraform finds providers installed by hand:
#   PLUGINS_DIR/registry.terraform.io/tools/vantle/VERSION/TARGET/terraform-provider-vantle_vVERSION
# PLUGINS_DIR defaults to ~/.terraform.d/plugins, TARGET is this machine's (linux_amd64).
#
#   scripts/install.sh BINARY VERSION
set -euo pipefail
source "$(dirname "$0")/provider-files.sh"
require_arguments 2 "BINARY VERSION" "$@"
binary=$1
version=$2
require_semantic_version "$version"
dir="${PLUGINS_DIR:-$HOME/.terraform.d/plugins}/$provider_source/$version/$(host_target)"
install -d "$dir"
install -m 0755 -s "$binary" "$dir/$(provider_executable "$version")"
echo "installed $dir/$(provider_executable "$version")"
