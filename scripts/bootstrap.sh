#!/usr/bin/env bash
# Installs what the build and the tests need and cross-builds the third-party libraries that
# Debian does not ship for MinGW. Idempotent and quiet when everything is already there.
#
#   KORVEX_DEPS_CACHE   where the cross-built libraries live (default /var/cache/korvex-setup-deps);
#                       each library has a directory keyed by its Debian source version.
set -euo pipefail

die() { echo "bootstrap: $*" >&2; exit 1; }

CACHE=${KORVEX_DEPS_CACHE:-/var/cache/korvex-setup-deps}
JOBS=$(nproc 2>/dev/null || echo 4)
TRIPLE=x86_64-w64-mingw32

PACKAGES=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
    gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
    libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libz-mingw-w64-dev
    cmake make googletest flex bison dpkg-dev gcc libc6-dev
    wine wine64 xvfb xauth x11-utils imagemagick fonts-wqy-microhei
    gnupg gpgv gzip bzip2 xz-utils zstd tar
    liblnk-utils libsolv-tools lz4 python3 python3-pyftpdlib tinyproxy openssl curl
)
SOURCES=(libsolv xz-utils libzstd bzip2)

export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "bootstrap: installing ${missing[*]}"
    apt-get update -qq || die "apt-get update failed; the package lists cannot be read"
    for p in "${missing[@]}"; do
        apt-cache show "$p" >/dev/null 2>&1 || die "package $p is not available from the configured apt sources"
    done
    apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" >/tmp/korvex-bootstrap-apt.log 2>&1 ||
        die "apt-get install failed for: ${missing[*]} (see /tmp/korvex-bootstrap-apt.log)"
    # tinyproxy's package starts a system service; the tests start their own on loopback.
    systemctl disable --now tinyproxy >/dev/null 2>&1 || service tinyproxy stop >/dev/null 2>&1 || true
fi

# apt-get source needs deb-src entries: mirror the machine's own deb entries, naming no host here.
ensure_deb_src() {
    local have=0
    grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/ && have=1
    [ $have = 1 ] && return 0
    local out=/etc/apt/sources.list.d/korvex-deb-src.sources
    : >"$out"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && [ "$f" != "$out" ] || continue
        sed -e 's/^Types:.*/Types: deb-src/' "$f" >>"$out"
        echo >>"$out"
    done
    if [ -f /etc/apt/sources.list ]; then
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >/etc/apt/sources.list.d/korvex-deb-src.list || true
    fi
    apt-get update -qq || die "apt-get update failed after adding source entries"
}

# Every version the source entries offer, newest first: a security pocket may list a version
# whose files it no longer serves, so the fetch falls back to the next one.
src_versions() {
    apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -Vru
}

need_sources=0
for s in "${SOURCES[@]}"; do
    ls -d "$CACHE/$s"-*/.done >/dev/null 2>&1 || need_sources=1
done

if [ $need_sources = 1 ]; then
    ensure_deb_src
fi

mkdir -p "$CACHE"
TOOLCHAIN=$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-w64-x86_64.cmake

build_one() {
    local name=$1 ver="" v
    if ls -d "$CACHE/$name"-*/.done >/dev/null 2>&1; then
        return 0
    fi
    local work
    work=$(mktemp -d /tmp/korvex-src-XXXXXX)
    local versions
    versions=$(src_versions "$name")
    [ -n "$versions" ] || die "the source package $name cannot be found (apt-cache showsrc $name shows nothing)"
    for v in $versions; do
        rm -f "$work"/*.dsc "$work"/*.tar.* 2>/dev/null
        if (cd "$work" && apt-get source -qq --download-only "$name=$v" >>"$work/fetch.log" 2>&1); then
            ver=$v; break
        fi
    done
    [ -n "$ver" ] || die "apt-get source $name failed for every version offered ($(echo $versions)); see $work/fetch.log"
    (cd "$work" && dpkg-source -x --no-check "$name"_*.dsc src >>"$work/fetch.log" 2>&1) ||
        die "unpacking the source of $name $ver failed (see $work/fetch.log)"
    local prefix="$CACHE/$name-$ver"
    echo "bootstrap: cross-building $name $ver"
    rm -rf "$prefix"; mkdir -p "$prefix"
    local src="$work/src" log="$work/build.log"
    case $name in
    libsolv)
        mkdir -p "$prefix/compat"
        # libsolv's Windows headers include <BaseTsd.h>; MinGW's header is spelled basetsd.h.
        echo '#include <basetsd.h>' >"$prefix/compat/BaseTsd.h"
        cmake -S "$src" -B "$work/b" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$prefix" -DDISABLE_SHARED=ON -DENABLE_STATIC=ON \
            -DCMAKE_C_FLAGS="-I$prefix/compat" -DWITH_LIBXML2=OFF -DENABLE_RPMMD=OFF \
            -DENABLE_SUSEREPO=OFF -DENABLE_HELIXREPO=OFF -DENABLE_TESTCASE_HELIXREPO=OFF \
            -DENABLE_PERL=OFF -DENABLE_PYTHON=OFF -DENABLE_RUBY=OFF -DENABLE_TCL=OFF >"$log" 2>&1 &&
            cmake --build "$work/b" -j"$JOBS" --target libsolv >>"$log" 2>&1 &&
            mkdir -p "$prefix/lib" "$prefix/include/solv" &&
            cp "$work/b/src/libsolv.a" "$prefix/lib/" &&
            cp "$src"/src/*.h "$work"/b/src/*.h "$prefix/include/solv/" 2>/dev/null
        ;;
    xz-utils)
        cmake -S "$src" -B "$work/b" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF >"$log" 2>&1 &&
            cmake --build "$work/b" -j"$JOBS" --target liblzma >>"$log" 2>&1 &&
            mkdir -p "$prefix/lib" "$prefix/include" &&
            cp "$work/b/liblzma.a" "$prefix/lib/" &&
            cp -r "$src/src/liblzma/api/lzma.h" "$src/src/liblzma/api/lzma" "$prefix/include/"
        ;;
    libzstd)
        cmake -S "$src/build/cmake" -B "$work/b" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DZSTD_BUILD_SHARED=OFF \
            -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF \
            -DZSTD_MULTITHREAD_SUPPORT=OFF >"$log" 2>&1 &&
            cmake --build "$work/b" -j"$JOBS" >>"$log" 2>&1 &&
            mkdir -p "$prefix/lib" "$prefix/include" &&
            cp "$work/b/lib/libzstd.a" "$prefix/lib/" &&
            cp "$src/lib/zstd.h" "$src/lib/zstd_errors.h" "$src/lib/zdict.h" "$prefix/include/"
        ;;
    bzip2)
        make -C "$src" -j"$JOBS" libbz2.a CC=$TRIPLE-gcc-posix AR=$TRIPLE-ar RANLIB=$TRIPLE-ranlib \
            CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" >"$log" 2>&1 &&
            mkdir -p "$prefix/lib" "$prefix/include" &&
            cp "$src/libbz2.a" "$prefix/lib/" && cp "$src/bzlib.h" "$prefix/include/"
        ;;
    esac
    [ $? = 0 ] || die "cross-building $name $ver failed (see $log)"
    touch "$prefix/.done"
    rm -rf "$work"
}

pids=()
for s in "${SOURCES[@]}"; do build_one "$s" & pids+=($!); done
for p in "${pids[@]}"; do wait "$p" || exit 1; done

# The build reads this file to find the libraries: the newest finished build of each.
{
    for s in "${SOURCES[@]}"; do
        d=$(ls -d "$CACHE/$s"-*/.done | sort -V | tail -n 1)
        echo "$s=${d%/.done}"
    done
} >"$CACHE/current.env.tmp" && mv "$CACHE/current.env.tmp" "$CACHE/current.env"
