#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libraries the Windows build links statically (SDL2, libpng, libsoxr, GoogleTest,
# Google Benchmark) with the mingw-w64 tool chain, from Debian's own source packages, into
# PREFIX (default build/windows-deps/prefix). zlib is Debian's libz-mingw-w64-dev. The source
# packages come through an apt configuration of our own under build/windows-deps/apt: the
# system's sources, lists and settings are never touched. A prefix that was finished for this
# recipe is reused as it stands.
# Usage: scripts/windows-deps.sh [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD/build/windows-deps
prefix=${1:-$root/prefix}
# Raised whenever what goes into the prefix changes, so that an older prefix is built again.
recipe=1
if [ "$(cat "$prefix/.zembrot-recipe" 2>/dev/null)" = "$recipe" ]; then
  exit 0
fi
jobs=$(nproc 2>/dev/null || echo 2)
toolchain=$PWD/cmake/windows-toolchain.cmake
echo "== Windows libraries into $prefix"
start=$(date +%s)

# Debian's source packages, through a private apt configuration made from the machine's own
# list of mirrors.
apt_dir=$root/apt
mkdir -p "$apt_dir/lists/partial" "$root/src"
sources=()
for f in /etc/apt/sources.list.d/*.sources; do [ -e "$f" ] && sources+=("$f"); done
if [ ${#sources[@]} -gt 0 ]; then
  sed 's/^Types:.*$/Types: deb-src/' "${sources[@]}" > "$apt_dir/src.sources"
  sourcelist=(-o Dir::Etc::sourcelist=/nonexistent -o Dir::Etc::sourceparts="$apt_dir/parts")
  mkdir -p "$apt_dir/parts"
  cp "$apt_dir/src.sources" "$apt_dir/parts/src.sources"
elif [ -e /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$apt_dir/src.list"
  sourcelist=(-o Dir::Etc::sourcelist="$apt_dir/src.list" -o Dir::Etc::sourceparts=/nonexistent)
else
  echo "zembrot: no apt sources on this system to take Debian's source packages from" >&2
  exit 1
fi
apt_options=("${sourcelist[@]}" -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
             -o APT::Sandbox::User=root -o Debug::NoLocking=1)
mkdir -p "$apt_dir/cache/archives/partial"
packages=(libsdl2 libpng1.6 libsoxr benchmark)
need=()
for p in "${packages[@]}"; do
  compgen -G "$root/src/$p-*/" >/dev/null || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  apt-get "${apt_options[@]}" update -qq
  (cd "$root/src" && apt-get "${apt_options[@]}" source -qq "${need[@]}" >/dev/null)
fi
src_of() {
  local d
  for d in "$root/src/$1"-*/; do
    [ -d "$d" ] && { echo "${d%/}"; return; }
  done
  echo "zembrot: no source folder for $1 under $root/src" >&2
  exit 1
}

rm -rf "$prefix" "$root/build"
mkdir -p "$prefix/lib/pkgconfig"
build() {  # name source-folder cmake-options...
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$root/build/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DZEMBROT_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_POLICY_DEFAULT_CMP0077=NEW -Wno-dev "$@" >"$root/build/$name.log" 2>&1 ||
    { tail -30 "$root/build/$name.log" >&2; exit 1; }
  cmake --build "$root/build/$name" -j "$jobs" --target install >>"$root/build/$name.log" 2>&1 ||
    { tail -30 "$root/build/$name.log" >&2; exit 1; }
  echo "   $name"
}
mkdir -p "$root/build"
build sdl2 "$(src_of libsdl2)" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_TESTS=OFF &
sdl=$!
build png "$(src_of libpng1.6)" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF \
  -DPNG_TESTS=OFF -DPNG_BUILD_ZLIB=OFF
build soxr "$(src_of libsoxr)" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DWITH_OPENMP=OFF -DWITH_LSR_BINDINGS=OFF
# libsoxr installs no pkg-config file on Windows.
soxr_version=$(sed -n 's/^ *VERSION \([0-9.]*\).*/\1/p;s/.*project *( *soxr .*VERSION \([0-9.]*\).*/\1/p' \
  "$(src_of libsoxr)/CMakeLists.txt" | head -1)
cat > "$prefix/lib/pkgconfig/soxr.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: soxr
Description: High quality, one-dimensional sample-rate conversion library
Version: ${soxr_version:-0.1.3}
Libs: -L\${libdir} -lsoxr
Cflags: -I\${includedir}
EOF
build gtest /usr/src/googletest -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
build benchmark "$(src_of benchmark)" -DGIT_VERSION=1.7.1 -DBENCHMARK_ENABLE_TESTING=OFF \
  -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON
wait "$sdl"
echo "$recipe" > "$prefix/.zembrot-recipe"
echo "   done in $(( $(date +%s) - start )) s"
