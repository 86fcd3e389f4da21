#!/usr/bin/env bash
# Builds the libcurl that the HTTP client links statically: Debian's own source package of the
# version Debian ships (apt checks the signed indexes, dpkg-source applies Debian's patches),
# configured for http and https only, against the system's OpenSSL, zlib and c-ares and an
# nghttp2 built the same way from Debian's source (its header limits raised, see below).
# Installed once per machine and architecture under /opt/vantle, in a directory named after both
# Debian versions, the recipe below and the architecture; the link named after the recipe and the
# architecture alone points at the newest build, and is what CMake uses.
#
#   build-curl.sh [--arch ARCH]                 builds and installs, unless installed already
#   build-curl.sh [--arch ARCH] --print-prefix  prints the prefix that CMake links against
#
# ARCH is a Debian architecture: this machine's (the default), or arm64 cross-built on amd64
# with Debian's aarch64 compiler and the arm64 -dev packages (scripts/setup.sh installs them).
set -euo pipefail

# Raise when the configuration below changes, so that every machine builds afresh.
recipe=3
root=/opt/vantle
scripts="$(cd "$(dirname "$0")" && pwd)"
patches="$scripts/patches"

arch=$(dpkg --print-architecture)
print_prefix=
while (($#)); do
  case "$1" in
    --arch) arch=${2:?build-curl: --arch needs an architecture}; shift 2 ;;
    --print-prefix) print_prefix=1; shift ;;
    *) echo "usage: $0 [--arch ARCH] [--print-prefix]" >&2; exit 2 ;;
  esac
done
link="$root/libcurl-r$recipe-$arch"

if [[ -n "$print_prefix" ]]; then
  echo "$link"
  exit 0
fi

# What builds for $arch: this machine's compilers, or a cross toolchain and the target's .pc files.
configure_host=()
nghttp2_toolchain=()
if [[ "$arch" != "$(dpkg --print-architecture)" ]]; then
  case "$arch" in
    arm64) triplet=aarch64-linux-gnu ;;
    *) echo "build-curl: no cross toolchain known for $arch" >&2; exit 1 ;;
  esac
  configure_host=(--host="$triplet" CC="$triplet-gcc" AR="$triplet-ar" RANLIB="$triplet-ranlib")
  nghttp2_toolchain=(-DCMAKE_TOOLCHAIN_FILE="$scripts/../cmake/$triplet.cmake")
  export PKG_CONFIG_LIBDIR="/usr/lib/$triplet/pkgconfig:/usr/share/pkgconfig"
fi

sudo_cmd=()
((EUID == 0)) || sudo_cmd=(sudo)

# The Debian version can change only with apt's source indexes: while none is newer than the last
# check of the installed build, apt need not be asked again.
installed=$(readlink "$link" 2>/dev/null || true)
if [[ -n "$installed" && -f "$installed/apt-checked" ]] &&
  [[ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Sources*' -newer "$installed/apt-checked" \
    -print -quit 2>/dev/null)" ]]; then
  exit 0
fi

source_version() {
  apt-get source --print-uris -qq "$1" 2>/dev/null | sed -n "s/.* $1_\([^ ]*\)\.dsc .*/\1/p"
}

version=$(source_version curl)
if [[ -z "$version" ]]; then
  # The source indexes were never fetched (a deb-src entry was added since the last update).
  "${sudo_cmd[@]}" apt-get update -qq -o DPkg::Lock::Timeout=300
  version=$(source_version curl)
fi
nghttp2_version=$(source_version nghttp2)
[[ -n "$version" ]] || { echo "build-curl: apt knows no source package for curl" >&2; exit 1; }
[[ -n "$nghttp2_version" ]] || { echo "build-curl: apt knows no source package for nghttp2" >&2; exit 1; }

prefix="$root/libcurl-r$recipe-$version-nghttp2-$nghttp2_version-$arch"
if [[ -f "$prefix/lib/libcurl.a" && "$installed" == "$prefix" ]]; then
  "${sudo_cmd[@]}" touch "$prefix/apt-checked"
  exit 0
fi

# One build at a time per machine: several checkouts may run their set-up at once.
exec {lock}>>/tmp/vantle-libcurl-$arch.lock
flock "$lock"
"${sudo_cmd[@]}" mkdir -p "$root"
if [[ -f "$prefix/lib/libcurl.a" ]]; then
  "${sudo_cmd[@]}" ln -sfn "$prefix" "$link.tmp" && "${sudo_cmd[@]}" mv -T "$link.tmp" "$link"
  exit 0
fi

started=$SECONDS
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log="$work/build.log"
# Runs a step with its output in the log, which is shown only when the step fails.
quietly() {
  "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "build-curl: failed: $*" >&2; exit 1; }
}
cd "$work"
echo "build-curl: building libcurl $version with nghttp2 $nghttp2_version for $arch (http and" \
  "https only, static) into $prefix"

# The header limits. A response's whole header block may hold 10 MiB, and any one field inside it
# is accepted, over HTTP/1.1 and HTTP/2 alike; a larger block fails the read with "Too large
# response headers".
block=$((10 * 1024 * 1024))

# Over HTTP/2, nghttp2 decodes a block before libcurl sees it, and has limits of its own: a field
# whose encoded name and value pass NGHTTP2_HD_MAX_NV (64 KiB), or a block sent in more than one
# HEADERS frame and NGHTTP2_DEFAULT_MAX_CONTINUATIONS (8) more (144 KiB at the default frame
# size), ends the connection. Here a block may take frames for twice the block limit, and a field
# as long as those frames can carry, so that libcurl's count, not nghttp2, refuses a large block.
# Only a block or field beyond that (over 20 MiB as sent) still ends the connection, read as
# "Empty reply from server": nghttp2 refuses it before keeping it, so memory stays bounded.
frame=16384
continuations=$((2 * block / frame))
field=$(((continuations + 1) * frame))
quietly apt-get source nghttp2="$nghttp2_version"
cd nghttp2-*/
sed -i "s|^#define NGHTTP2_HD_MAX_NV 65536$|#define NGHTTP2_HD_MAX_NV $field|" lib/nghttp2_hd.h
sed -i "s|^\(#define NGHTTP2_DEFAULT_MAX_CONTINUATIONS\) 8$|\1 $continuations|" lib/nghttp2_session.h
grep -q "^#define NGHTTP2_HD_MAX_NV $field$" lib/nghttp2_hd.h
grep -q "^#define NGHTTP2_DEFAULT_MAX_CONTINUATIONS $continuations$" lib/nghttp2_session.h
nghttp2="$work/nghttp2"
quietly cmake -S . -B build "${nghttp2_toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$nghttp2" \
  -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF -DENABLE_DOC=OFF \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCMAKE_C_FLAGS="-O2 -fstack-protector-strong -ffunction-sections -fdata-sections -D_FORTIFY_SOURCE=2"
quietly cmake --build build -j "$(nproc)"
quietly cmake --install build
nghttp2_built=$SECONDS
cd "$work"

quietly apt-get source curl="$version"
cd curl-*/
# The last two patches of Debian's series turn the tree into its GnuTLS and NSS flavours; Debian
# takes them off again for the OpenSSL flavour, and so does this build.
quietly patch -R -p1 -i debian/patches/99_nss.patch
quietly patch -R -p1 -i debian/patches/90_gnutls.patch

# libcurl's side of the limits. MAX_HTTP_RESP_HEADER_SIZE counts every line of the block; over
# HTTP/2 the patch counts each field as nghttp2 hands it over, before the block is kept. The line
# buffer (CURL_MAX_HTTP_HEADER, set below) holds a line of the block's size and its terminating
# zero. HTTP/2 collects a block in a buffer of its own; it gets room beyond the block limit, so
# that the count, not the buffer, refuses a larger block.
h2_buffer=$((block + 1024 * 1024))
sed -i "s|^#define MAX_HTTP_RESP_HEADER_SIZE (300\*1024)$|#define MAX_HTTP_RESP_HEADER_SIZE $block|" \
  lib/http.h
sed -i "s|^#define DYN_H2_HEADERS      (128\*1024)$|#define DYN_H2_HEADERS $h2_buffer|" lib/dynbuf.h
grep -q "^#define MAX_HTTP_RESP_HEADER_SIZE $block$" lib/http.h
grep -q "^#define DYN_H2_HEADERS $h2_buffer$" lib/dynbuf.h
quietly patch -p1 -i "$patches/curl-http2-header-count.patch"

# --with-pic: the test programs are position-independent executables. The sections let the
# linker drop what the client never calls. Host names are resolved by c-ares, from /etc/hosts and
# /etc/resolv.conf as it reads them itself: a static C library would otherwise load the machine's
# own name-service modules, built for whatever C library that machine has.
configured=$SECONDS
quietly ./configure --prefix="$prefix" --disable-shared --enable-static --with-pic \
  --disable-dependency-tracking --disable-maintainer-mode --disable-debug --enable-optimize \
  --disable-curldebug --enable-symbol-hiding --disable-versioned-symbols \
  --enable-http --enable-proxy --enable-ipv6 --disable-threaded-resolver --enable-verbose \
  --enable-http-auth --enable-socketpair \
  --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
  --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
  --disable-gopher --disable-mqtt --disable-manual --disable-libcurl-option --disable-ntlm \
  --disable-ntlm-wb --disable-tls-srp --disable-unix-sockets --disable-cookies \
  --disable-crypto-auth --disable-doh --disable-mime --disable-netrc --disable-progress-meter \
  --disable-dnsshuffle --disable-get-easy-options --disable-alt-svc --disable-headers-api \
  --disable-hsts --disable-websockets --enable-ares --disable-openssl-auto-load-config \
  --with-openssl --with-nghttp2="$nghttp2" --with-zlib \
  --without-ca-bundle --without-ca-path --without-ca-fallback \
  --without-gnutls --without-mbedtls --without-wolfssl --without-bearssl --without-rustls \
  --without-nss --without-hyper --without-brotli --without-zstd --without-libpsl \
  --without-libgsasl --without-libssh2 --without-libssh --without-wolfssh --without-librtmp \
  --without-libidn2 --without-gssapi --without-ngtcp2 --without-nghttp3 --without-quiche \
  --without-msh3 --without-zsh-functions-dir --without-fish-functions-dir \
  CPPFLAGS="-D_FORTIFY_SOURCE=2 -DCURL_MAX_HTTP_HEADER=$((block + 1))" \
  CFLAGS="-O2 -fstack-protector-strong -ffunction-sections -fdata-sections" \
  "${configure_host[@]}"
compiled=$SECONDS
quietly make -j "$(nproc)" -C lib libcurl.la
installed=$SECONDS
"${sudo_cmd[@]}" rm -rf "$prefix.tmp"
quietly "${sudo_cmd[@]}" make -C lib install-libLTLIBRARIES libdir="$prefix.tmp/lib"
quietly "${sudo_cmd[@]}" make -C include install includedir="$prefix.tmp/include"
"${sudo_cmd[@]}" cp "$nghttp2/lib/libnghttp2.a" "$prefix.tmp/lib/"
"${sudo_cmd[@]}" cp -r "$nghttp2/include/nghttp2" "$prefix.tmp/include/"
"${sudo_cmd[@]}" rm -f "$prefix.tmp/lib/libcurl.la"
"${sudo_cmd[@]}" touch "$prefix.tmp/apt-checked"
"${sudo_cmd[@]}" mv -T "$prefix.tmp" "$prefix"
"${sudo_cmd[@]}" ln -sfn "$prefix" "$link.tmp" && "${sudo_cmd[@]}" mv -T "$link.tmp" "$link"
echo "build-curl: done in $((SECONDS - started)) s (nghttp2 $((nghttp2_built - started)) s, libcurl's" \
  "source $((configured - nghttp2_built)) s, configure $((compiled - configured)) s, compile" \
  "$((installed - compiled)) s)"
