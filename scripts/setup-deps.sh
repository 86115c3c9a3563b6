#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing zembrot need, when they are
# missing: as root directly, otherwise through sudo. Usage:
# scripts/setup-deps.sh [run|test|web|windows|bench] (windows: the mingw-w64 tool chain and wine,
# then the Windows libraries, built once into build/windows-deps/ by scripts/windows-deps.sh;
# test installs those too; bench: what the speed comparisons in launcher/player/bench/ use).
# On a system without apt-get it names the packages (by their Debian names) and stops.
set -euo pipefail

what=${1:-run}
# What the magazine and its tools need.
packages=(build-essential cmake ninja-build pkg-config libsdl2-dev libpng-dev libsoxr-dev)
if [ "$what" = test ]; then
  # GoogleTest and Google Benchmark; the window tests run under a virtual X server (and ask a
  # window to close through the X11 client library); the player is compared with libxmp; the
  # sanitizer build uses clang, whose libFuzzer builds the fuzz targets; the install test
  # validates the desktop entry and the metainfo and strips the reader; the tools' tests read
  # their WAV output with sox; the window test reads the window's class with xprop. The
  # documentation tests lint every file's licence (reuse) and the man pages (mandoc) and compare
  # the README, the man page and the help (python3).
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool libx11-dev libxmp-dev clang
             libclang-rt-14-dev desktop-file-utils appstream sox binutils x11-utils reuse mandoc
             python3)
  # The Debian package of the tree (./zembrot.sh package, run by CI after the tests): built
  # with debhelper and checked with lintian.
  packages+=(dpkg-dev debhelper lintian)
  # resampler_bench compares libsoxr with these two rate converters.
  packages+=(libspeexdsp-dev libzita-resampler-dev)
fi
if [ "$what" = bench ]; then
  # compare.sh and instructions.sh hold modrender against xmp (timed with perf where it works,
  # counted with valgrind's callgrind) on real modules from two games' data.
  packages+=(libbenchmark-dev xmp linux-perf valgrind tecnoballz-data ironseed-data)
fi
if [ "$what" = windows ] || [ "$what" = test ]; then
  # The Windows build: GCC for 64-bit Windows with the posix thread model, Windows' zlib, and
  # wine to run its programs and tests here.
  packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 dpkg-dev)
fi
if [ "$what" = web ] || [ "$what" = test ]; then
  # The browser build: Debian's emscripten (with its node); its tests drive Debian's chromium
  # through puppeteer-core from npm. A node from elsewhere (with its own npm) is used as it is.
  packages+=(emscripten)
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  if [ "$what" = test ]; then
    packages+=(chromium)
    command -v npm >/dev/null 2>&1 || packages+=(npm)
  fi
fi

if ! command -v apt-get >/dev/null 2>&1 || ! command -v dpkg-query >/dev/null 2>&1; then
  echo "zembrot: this system has no apt-get, so I can neither check nor install what the" >&2
  echo "build needs. These are the Debian names of the packages; install their equivalents" >&2
  echo "with your system's package manager, then build by hand (see README.md):" >&2
  echo "  ${packages[*]}" >&2
  exit 1
fi

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done
windows_libraries() {
  if [ "$what" = bench ]; then
  # compare.sh and instructions.sh hold modrender against xmp (timed with perf where it works,
  # counted with valgrind's callgrind) on real modules from two games' data.
  packages+=(libbenchmark-dev xmp linux-perf valgrind tecnoballz-data ironseed-data)
fi
if [ "$what" = windows ] || [ "$what" = test ]; then
    "$(dirname "$0")/windows-deps.sh"
  fi
}
if [ ${#missing[@]} -eq 0 ]; then
  windows_libraries
  exit 0
fi

echo "zembrot: installing missing Debian packages: ${missing[*]}"
# DEBIAN_FRONTEND is passed as an argument of sudo, which would drop it from the environment.
if [ "$(id -u)" -eq 0 ]; then
  apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
elif command -v sudo >/dev/null 2>&1; then
  apt=(sudo DEBIAN_FRONTEND=noninteractive apt-get)
else
  echo "zembrot: these Debian packages are missing and I can neither install them as root nor" >&2
  echo "through sudo: ${missing[*]}" >&2
  echo "Install them (apt-get install ${missing[*]}) and run this again." >&2
  exit 1
fi
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq "${missing[@]}"
windows_libraries
