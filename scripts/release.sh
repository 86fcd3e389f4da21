#!/usr/bin/env bash
# Packs built providers as the registry publishes providers, into OUT_DIR:
#   terraform-provider-vantle_VERSION_TARGET.zip      per target, the stripped executable
#                                                    terraform-provider-vantle_vVERSION
#   terraform-provider-vantle_VERSION_manifest.json   the plugin protocol versions it serves
#   terraform-provider-vantle_VERSION_SHA256SUMS      the SHA-256 of the zips and the manifest
#   terraform-provider-vantle_VERSION_SHA256SUMS.sig  a detached binary signature of the sums, by
#                                                    the key GPG_FINGERPRINT names (none without)
#
#   scripts/release.sh VERSION OUT_DIR TARGET=BINARY...    (TARGET: linux_amd64, linux_arm64, ...)
#
# Each binary is stripped with the binutils of its own machine. GNUPGHOME chooses the keyring as
# for gpg itself.
set -euo pipefail
source "$(dirname "$0")/provider-files.sh"
if (($# < 3)); then
  echo "usage: $0 VERSION OUT_DIR TARGET=BINARY..." >&2
  exit 2
fi
version=$1
out=$2
shift 2
require_semantic_version "$version"
prefix="terraform-provider-${provider_type}_${version}"
manifest="${prefix}_manifest.json"
sums="${prefix}_SHA256SUMS"
signature="$sums.sig"
executable=$(provider_executable "$version")

# The strip program that reads target $1's executables.
strip_for() {
  case "$1" in
    "$(host_target)") echo strip ;;
    linux_arm64) echo aarch64-linux-gnu-strip ;;
    *)
      echo "$0: no strip known for $1" >&2
      return 1
      ;;
  esac
}

# A release of this version made before goes first: a failed run leaves none of its files.
mkdir -p "$out"
rm -f "$out/$prefix"_*.zip "$out/$manifest" "$out/$sums" "$out/$signature"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
archives=()
for pair in "$@"; do
  target=${pair%%=*}
  binary=${pair#*=}
  [[ "$pair" == *=* && -n "$target" && -f "$binary" ]] || {
    echo "$0: '$pair' is not TARGET=BINARY of a built file" >&2
    exit 2
  }
  archive="${prefix}_${target}.zip"
  mkdir "$stage/$target"
  install -m 0755 "$binary" "$stage/$target/$executable"
  "$(strip_for "$target")" "$stage/$target/$executable"
  (cd "$stage/$target" && zip -q -X "$stage/$archive" "$executable")
  archives+=("$archive")
done
cat >"$stage/$manifest" <<JSON
{
  "version": 1,
  "metadata": {
    "protocol_versions": ["6.0"]
  }
}
JSON
(cd "$stage" && sha256sum "${archives[@]}" "$manifest" >"$sums")
if [[ -n "${GPG_FINGERPRINT:-}" ]]; then
  # gpg writes the signature in the stage: a failure leaves nothing in OUT_DIR.
  gpg --batch --yes --local-user "$GPG_FINGERPRINT" --detach-sign --output "$stage/$signature" \
    "$stage/$sums"
  artifacts=("${archives[@]}" "$manifest" "$sums" "$signature")
else
  echo "release: GPG_FINGERPRINT is not set: $sums is not signed"
  artifacts=("${archives[@]}" "$manifest" "$sums")
fi

for file in "${artifacts[@]}"; do
  mv "$stage/$file" "$out/$file"
  echo "$out/$file"
done
