#!/usr/bin/env bash
# The commands of zembrot: `./zembrot.sh run` builds the magazine (without its tests) and starts
# it; `./zembrot.sh test` builds and runs every test in the debug and release builds, then the
# whole suite again under the address and undefined-behaviour sanitizers (with short fuzz runs),
# then the threaded tests under ThreadSanitizer, then the browser build's tests in headless
# chromium, then the Windows build's tests under wine; every native build treats warnings as
# errors. `./zembrot.sh web` builds the browser version and serves it on http://localhost:8070/;
# `./zembrot.sh windows` builds build/windows/zembrot-win64.zip; `./zembrot.sh package` builds
# the Debian package in build/deb/, checks it with lintian and runs it (CI runs it after the
# tests); `./zembrot.sh publish ISSUE_DIR OUT_DIR` makes every edition of an issue folder of
# your own (docs/authoring.md). All of them install missing Debian packages first.
set -euo pipefail
# Paths on the command line are the caller's, from where it stood.
caller_dir=$PWD
cd "$(dirname "$0")"
# Build and test jobs: CMAKE_BUILD_PARALLEL_LEVEL when it is set, as cmake itself takes it,
# else one a processor.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
web_port=${ZEMBROT_WEB_PORT:-8070}

# The browser version in build/web/: the native release build's tools make the issue's files,
# emscripten the page's program.
build_web() {
  echo "== web build"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target zmag zart zemb_mod zembrot_issue_folder launcher zembrot7_dat
  cmake --preset web >/dev/null
  cmake --build --preset web -j "$jobs"
}

# The Windows version in build/windows/ (cross-built with mingw-w64; the native release build's
# tools make the issue's files), with zembrot-win64.zip.
build_windows() {
  echo "== windows build"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target zmag zemb_mod zembrot_issue_folder zembrot7
  cmake --preset windows "$@" >/dev/null
  cmake --build --preset windows -j "$jobs"
}

case "${1:-run}" in
  run)
    # Only what the magazine needs: no test libraries, no tests built.
    scripts/setup-deps.sh run
    cmake --preset magazine >/dev/null
    cmake --build --preset magazine -j "$jobs"
    cd build/magazine/run
    exec ./launcher
    ;;
  test)
    scripts/setup-deps.sh test
    for preset in debug release asan tsan; do
      echo "== $preset build"
      cmake --preset "$preset" -DZEMBROT_WERROR=ON >/dev/null
      # Under ThreadSanitizer only the tests that run threads (the preset picks them too).
      target=$([[ $preset == tsan ]] && echo threaded_tests || echo all)
      cmake --build --preset "$preset" -j "$jobs" --target "$target"
      echo "== $preset tests"
      ctest --preset "$preset" -j "$jobs"
    done
    build_web
    echo "== browser tests"
    (cd tests/web && npm ci --no-audit --no-fund --loglevel=error &&
       node browser_test.mjs --page ../../build/web/site --single ../../build/web/zembrot7.html \
         --native ../../build/release/run)
    build_windows -DZEMBROT_WERROR=ON
    echo "== windows tests (under wine)"
    scripts/wine-run.sh --server-up
    status=0
    ctest --preset windows -j "$jobs" || status=$?
    scripts/wine-run.sh --server-down
    exit "$status"
    ;;
  windows)
    scripts/setup-deps.sh windows
    build_windows
    echo "zembrot: build/windows/zembrot-win64.zip ($(stat -c %s build/windows/zembrot-win64.zip) bytes)"
    ;;
  publish)
    # Every edition of an issue folder: the magazine to run natively, the browser edition as a
    # site folder and as one file, and the text edition. Its own build folders, so the tree's
    # issue in build/release and build/web stays as it is.
    [ $# -eq 3 ] || { echo "usage: $0 publish ISSUE_DIR OUT_DIR" >&2; exit 2; }
    issue=$(cd "$caller_dir" && realpath -e -- "$2" 2>/dev/null) && [ -d "$issue" ] || {
      echo "zembrot: $2 is not a folder (an issue folder: see docs/authoring.md)" >&2
      exit 2
    }
    out=$(cd "$caller_dir" && realpath -m -- "$3")
    case "$out/" in
      "$issue"/*) echo "zembrot: OUT_DIR must lie outside the issue folder" >&2; exit 2 ;;
    esac
    scripts/setup-deps.sh web
    native=build/publish
    echo "== checking $issue"
    cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DZEMBROT_ISSUE_SOURCE="$issue" >/dev/null
    cmake --build "$native" -j "$jobs" --target zmag zembrot7 >/dev/null
    # The issue's rules, the module's clipping and the reader's layout, in zmag's own words.
    "$native/run/zmag" build "$issue" --reader "$native/run/zembrot7" -o "$native/check"
    echo "== the native edition"
    cmake --build "$native" -j "$jobs" --target launcher zembrot7_dat zembrot_text_edition
    echo "== the browser edition"
    export NODE_PATH=/usr/share/nodejs
    cmake --preset web -B build/publish-web -DZEMBROT_NATIVE_BUILD="$PWD/$native" >/dev/null
    cmake --build build/publish-web -j "$jobs"
    rm -rf "$out/native" "$out/site" "$out/text" "$out/zembrot7.html"
    mkdir -p "$out/native"
    cp "$native/run/launcher" "$native/issue-build/zembrot7.dat" "$native/issue-build/zemb.mod" \
      "$out/native/"
    cp -r build/publish-web/site "$out/site"
    cp build/publish-web/zembrot7.html "$out/zembrot7.html"
    cp -r "$native/run/text" "$out/text"
    echo "zembrot: published $issue into $out: native/ (cd there and run ./launcher), site/ (the"
    echo "browser edition to put on a web server), zembrot7.html (all of it in one file) and"
    echo "text/ (the text edition)"
    ;;
  package)
    scripts/setup-deps.sh test
    echo "== Debian package"
    exec packaging/build-deb.sh
    ;;
  web)
    scripts/setup-deps.sh web
    build_web
    echo "zembrot: serving build/web/site/ on http://localhost:$web_port/ (Ctrl+C stops it);" \
         "build/web/zembrot7.html is the same edition in one file"
    exec python3 -m http.server "$web_port" --bind 127.0.0.1 --directory build/web/site
    ;;
  *)
    echo "usage: $0 run|test|web|windows|package|publish ISSUE_DIR OUT_DIR" >&2
    exit 2
    ;;
esac
