#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, and any named as arguments
# (a target that needs more, such as `make differential`, names its own), those of the linux_arm64
# cross-build among them; then builds the lean libcurl the HTTP client links
# (scripts/build-curl.sh) from Debian's source package, for this machine and for arm64.
# What is installed already is skipped, so a second run costs nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config dpkg-dev
  libgrpc++-dev protobuf-compiler-grpc libprotobuf-dev protobuf-compiler grpc-proto
  libssl-dev libmsgpack-cxx-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nghttp2-server openssl
  nlohmann-json3-dev zip unzip
  clang-16 libclang-rt-16-dev
  # The checks of .ci/run: the formatting (clang-format 14, as the sources are formatted with),
  # clang-tidy 16 (14 cannot parse std::source_location) and the layer check (python3).
  clang-format-14 clang-tidy-16 python3
  gnupg
  # scripts/cold_path_layout.py, whose check of the layout CI runs
  python3
  # linux_arm64: Debian's aarch64 compiler, the arm64 -dev packages beside this machine's (their
  # static archives included), and qemu-user to run what is built. protoc and grpc_cpp_plugin
  # stay this machine's.
  g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static
  libgrpc++-dev:arm64 libprotobuf-dev:arm64 libssl-dev:arm64 zlib1g-dev:arm64 libc-ares-dev:arm64
  libgtest-dev:arm64 libgmock-dev:arm64
  "$@"
)

sudo_cmd=()
((EUID == 0)) || sudo_cmd=(sudo)
apt_get() { "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 "$@"; }

# The arm64 packages are installable only once dpkg takes that architecture.
added_architecture=
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "setup: adding the arm64 architecture to dpkg"
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
  added_architecture=1
fi

# A name without an architecture means this machine's (or an architecture-independent package),
# whichever other architectures have it installed too.
native=$(dpkg --print-architecture)
missing=()
for p in "${packages[@]}"; do
  [[ "$p" == *:* ]] && wanted="${p#*:}" || wanted="($native|all)"
  dpkg-query -W -f='${Architecture} ${Status}\n' "${p%%:*}" 2>/dev/null |
    grep -qE "^$wanted install ok installed$" || missing+=("$p")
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
elif ((${#missing[@]})) || [[ -n "$added_architecture" ]]; then
  apt_get update -qq
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The arm64 suites (make test-arm64) start arm64 executables of their own (the provider, the fake
# server): the kernel hands those to qemu through binfmt_misc, which qemu-user-static registers at
# its installation only where binfmt_misc is mounted. Nothing else needs it, so a machine that
# refuses it only hears why.
register_qemu() {
  if [[ ! -e /proc/sys/fs/binfmt_misc/register ]]; then
    "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || return 1
  fi
  # The package's binfmt.d line is the registration itself.
  grep -v '^#' /usr/lib/binfmt.d/qemu-aarch64.conf |
    "${sudo_cmd[@]}" tee /proc/sys/fs/binfmt_misc/register >/dev/null
}
if [[ ! -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ]]; then
  echo "setup: registering qemu-aarch64 with binfmt_misc"
  register_qemu || echo "setup: qemu-aarch64 is not registered: make test-arm64 cannot run here" >&2
fi

bash "$(dirname "$0")/build-curl.sh"
bash "$(dirname "$0")/build-curl.sh" --arch arm64
