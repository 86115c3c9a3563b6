#!/usr/bin/env bash
# The commands of zembrot: `./zembrot.sh run` builds the magazine (without its tests) and starts
# it; `./zembrot.sh test` builds and runs every test in the debug and release builds, then the
# whole suite again under the address and undefined-behaviour sanitizers (with short fuzz runs),
# then the threaded tests under ThreadSanitizer, then the browser build's tests in headless
# chromium; every native build treats warnings as errors. `./zembrot.sh web` builds the browser
# version and serves it on http://localhost:8070/; `./zembrot.sh package` builds the Debian
# package in build/deb/, checks it with lintian and runs it (CI runs it after the tests). All of
# them install missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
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
    echo "usage: $0 run|test|web|package" >&2
    exit 2
    ;;
esac
