#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine (run as root),
# and builds the libraries Debian does not ship for the mingw-w64 target (libpng,
# libsodium, and libxml2, whose HTML parser reads the news page where Windows has
# no HTML engine; natively the same come as -dev packages).
# Idempotent: a second run only checks and returns.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build/deps"
mingw_prefix="$deps/mingw"
triplet=x86_64-w64-mingw32

packages=(
  cmake ninja-build make g++ pkg-config
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  zlib1g-dev libpng-dev libz-mingw-w64-dev libsodium-dev libssl-dev libxml2-dev libzstd-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libcpp-httplib-dev libcli11-dev
  wine64 xvfb xauth x11-utils x11-apps x11-xserver-utils xdotool imagemagick
  nginx curl pigz zstd python3 python3-pil fonts-dejavu-core fonts-dejavu-extra
  dpkg-dev ca-certificates debian-archive-keyring autoconf automake libtool
  clang-14 libclang-rt-14-dev
  nsis osslsigncode openssl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  # Tests start their own nginx on loopback; the system's service is not wanted.
  if [[ " ${missing[*]} " == *" nginx "* ]] && command -v invoke-rc.d >/dev/null; then
    invoke-rc.d nginx stop >/dev/null 2>&1 || true
  fi
fi

# Libraries for the Windows target, from Debian's source packages, fetched through
# a private source list so that the system's apt configuration stays untouched.
# The list is the machine's own: its Debian release entries, turned into
# source-package lines, so whatever mirror or proxy the machine uses serves
# them too.
source_lines() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  python3 - "$codename" /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources <<'PY'
import sys
from pathlib import Path

codename, paths = sys.argv[1], sys.argv[2:]
seen = []

def add(options, uri, suite, components):
    if codename and not suite.startswith(codename):
        return  # another release, or another vendor's archive without sources
    line = " ".join(filter(None, ["deb-src", f"[{options}]" if options else "", uri, suite, *components]))
    if line not in seen:
        seen.append(line)

for path in map(Path, paths):
    if not path.is_file():
        continue
    text = path.read_text(errors="replace")
    if path.suffix == ".sources":  # deb822 stanzas
        for stanza in text.split("\n\n"):
            fields = {}
            for raw in stanza.splitlines():
                if raw.startswith("#") or ":" not in raw or raw[:1].isspace():
                    continue
                key, value = raw.split(":", 1)
                fields[key.strip().lower()] = value.split()
            if "deb" not in fields.get("types", []) or fields.get("enabled", ["yes"])[0] == "no":
                continue
            signed = fields.get("signed-by", [])
            options = f"signed-by={signed[0]}" if len(signed) == 1 and signed[0].startswith("/") else ""
            for uri in fields.get("uris", []):
                for suite in fields.get("suites", []):
                    add(options, uri, suite, fields.get("components", []))
    else:  # one-line entries
        for raw in text.splitlines():
            words = raw.split("#", 1)[0].split()
            if not words or words[0] != "deb":
                continue
            words = words[1:]
            options = ""
            if words and words[0].startswith("["):
                parts = []
                while words:
                    word = words.pop(0)
                    parts.append(word)
                    if word.endswith("]"):
                        break
                options = " ".join(parts)[1:-1]
            if len(words) >= 2:
                add(options, words[0], words[1], words[2:])
print("\n".join(seen))
PY
}

# Fetches and unpacks Debian's source package $1 into $deps/src/$2 through the
# private source list, and prints the folder it unpacked.
fetch_source() {
  local package=$1 dest="$deps/src/$2"
  local apt="$deps/apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$deps/src"
  source_lines > "$apt/sources.list"
  [ -s "$apt/sources.list" ] || { echo "setup: no Debian release entries in the machine's apt sources" >&2; exit 1; }
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
              -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
  apt-get "${opts[@]}" -qq update >&2
  rm -rf "$dest"
  mkdir -p "$dest"
  # The newest source (security updates included) when the mirror carries it,
  # else the release's own.
  (cd "$dest" && { apt-get "${opts[@]}" -qq source "$package" >/dev/null 2>&1 ||
     { rm -rf ./*; apt-get "${opts[@]}" -qq source "$package/bookworm" >/dev/null; }; })
  local srcdir
  srcdir=$(find "$dest" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1)
  [ -n "$srcdir" ] || { echo "setup: $package source not unpacked" >&2; exit 1; }
  echo "$srcdir"
}

build_libpng() {
  local srcdir
  srcdir=$(fetch_source libpng1.6 libpng)
  cmake -S "$srcdir" -B "$deps/src/libpng/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$mingw_prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_INCLUDE_DIR=/usr/$triplet/include -DZLIB_LIBRARY=/usr/$triplet/lib/libz.a >/dev/null
  cmake --build "$deps/src/libpng/build" >/dev/null
  cmake --install "$deps/src/libpng/build" >/dev/null
  basename "$srcdir" > "$mingw_prefix/.libpng-stamp"
}

# libsodium (signatures and hashes of the update manifest), static, built
# with the same POSIX-threads compiler as the launcher. Debian's source carries
# no configure script: it is generated as the package's own build does.
build_libsodium() {
  local srcdir
  srcdir=$(fetch_source libsodium libsodium)
  (cd "$srcdir" && autoreconf -fi >/dev/null 2>&1 && ./configure --host=$triplet --prefix="$mingw_prefix" --disable-shared --enable-static \
     --disable-dependency-tracking CC=$triplet-gcc-posix >/dev/null &&
   make -j"$(nproc)" >/dev/null && make install >/dev/null)
  basename "$srcdir" > "$mingw_prefix/.libsodium-stamp"
}

# libxml2 (its HTML parser reads the news page where Windows has no HTML
# engine), static, without iconv, compression or network code: the launcher
# hands it UTF-8 and reads nothing else with it.
build_libxml2() {
  local srcdir
  srcdir=$(fetch_source libxml2 libxml2)
  cmake -S "$srcdir" -B "$deps/src/libxml2/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$mingw_prefix" -DBUILD_SHARED_LIBS=OFF \
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_MODULES=OFF \
    -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF >/dev/null
  cmake --build "$deps/src/libxml2/build" >/dev/null
  cmake --install "$deps/src/libxml2/build" >/dev/null
  basename "$srcdir" > "$mingw_prefix/.libxml2-stamp"
}

# zstd (the chunk store's compression), static, without its programs.
build_libzstd() {
  local srcdir
  srcdir=$(fetch_source libzstd libzstd)
  cmake -S "$srcdir/build/cmake" -B "$deps/src/libzstd/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$mingw_prefix" \
    -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
    -DZSTD_BUILD_CONTRIB=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF >/dev/null
  cmake --build "$deps/src/libzstd/build" >/dev/null
  cmake --install "$deps/src/libzstd/build" >/dev/null
  basename "$srcdir" > "$mingw_prefix/.libzstd-stamp"
}

if [ ! -f "$mingw_prefix/.libpng-stamp" ] || [ ! -f "$mingw_prefix/lib/libpng.a" ]; then
  echo "setup: building libpng for $triplet"
  build_libpng
fi
if [ ! -f "$mingw_prefix/.libsodium-stamp" ] || [ ! -f "$mingw_prefix/lib/libsodium.a" ]; then
  echo "setup: building libsodium for $triplet"
  build_libsodium
fi

if [ ! -f "$mingw_prefix/.libxml2-stamp" ] || [ ! -f "$mingw_prefix/lib/libxml2.a" ]; then
  echo "setup: building libxml2 for $triplet"
  build_libxml2
fi

if [ ! -f "$mingw_prefix/.libzstd-stamp" ] || [ ! -f "$mingw_prefix/lib/libzstd.a" ]; then
  echo "setup: building libzstd for $triplet"
  build_libzstd
fi

echo "setup: ready ($(cat "$mingw_prefix/.libpng-stamp"), $(cat "$mingw_prefix/.libsodium-stamp"), $(cat "$mingw_prefix/.libxml2-stamp"), $(cat "$mingw_prefix/.libzstd-stamp") for $triplet)"
