#!/usr/bin/env bash
# Packs a built provider as the registry publishes providers, into OUT_DIR:
#   terraform-provider-vantle_VERSION_TARGET.zip   the stripped executable terraform-provider-vantle_vVERSION
#   terraform-provider-vantle_VERSION_manifest.json the plugin protocol versions it serves
#   terraform-provider-vantle_VERSION_SHA256SUMS    the SHA-256 of the two files above
#
#   scripts/release.sh BINARY VERSION OUT_DIR
set -euo pipefail
source "$(dirname "$0")/provider-files.sh"
require_arguments 3 "BINARY VERSION OUT_DIR" "$@"
binary=$1
version=$2
out=$3
require_semantic_version "$version"
prefix="terraform-provider-${provider_type}_${version}"
archive="${prefix}_$(host_target).zip"
manifest="${prefix}_manifest.json"
sums="${prefix}_SHA256SUMS"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
executable=$(provider_executable "$version")
install -m 0755 -s "$binary" "$stage/$executable"

mkdir -p "$out"
# zip adds to an archive that exists: start from none.
rm -f "$out/$archive" "$out/$manifest" "$out/$sums"
(cd "$stage" && zip -q -X "$stage/$archive" "$executable")
mv "$stage/$archive" "$out/$archive"
cat >"$out/$manifest" <<JSON
{
  "version": 1,
  "metadata": {
    "protocol_versions": ["6.0"]
  }
}
JSON
(cd "$out" && sha256sum "$archive" "$manifest" >"$sums")
for file in "$archive" "$manifest" "$sums"; do echo "$out/$file"; done
