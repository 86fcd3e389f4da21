#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and any named as arguments
# (a target that needs more, such as `make differential`, names its own); then builds the lean
# libcurl the HTTP client links (scripts/build-curl.sh) from Debian's source package.
# What is installed already is skipped, so a second run costs nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config dpkg-dev
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler grpc-proto
  libssl-dev libmsgpack-cxx-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nghttp2-server openssl
  nlohmann-json3-dev zip unzip
  clang-14 libclang-rt-14-dev
  "$@"
)

sudo_cmd=()
((EUID == 0)) || sudo_cmd=(sudo)
apt_get() { "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 "$@"; }

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

# libcurl is built from source: apt needs the source indexes of the archive the packages come
# from. The deb822 entries are repeated as deb-src entries, signing key included.
sources=/etc/apt/sources.list.d/debian.sources
source_entries=/etc/apt/sources.list.d/debian-src.sources
if ! grep -qsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/*; then
  [[ -f "$sources" ]] || { echo "setup: no $sources to take the deb-src entries from" >&2; exit 1; }
  echo "setup: adding deb-src entries for Debian's archive"
  sed 's/^Types: deb$/Types: deb-src/' "$sources" |
    "${sudo_cmd[@]}" tee "$source_entries" >/dev/null
  apt_get update -qq
elif ((${#missing[@]})); then
  apt_get update -qq
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

bash "$(dirname "$0")/build-curl.sh"
