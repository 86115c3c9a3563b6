#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the tree as a distribution would, and checks it:
#   1. copies the tree (its tracked and new files, not build/) into a scratch folder with
#      packaging/debian/ as debian/, and builds it there with dpkg-buildpackage -us -uc -b;
#   2. runs lintian on the result: no error, and no warning that an override does not explain;
#   3. unpacks the .deb with dpkg -x and runs the packaged zembrot headless to its closing banner.
# Usage: packaging/build-deb.sh [SCRATCH]   (default build/deb; emptied first)
# Prints the package's size and the installed reader's size. Needs dpkg-dev, debhelper, lintian
# and the build dependencies in debian/control (scripts/setup-deps.sh test installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(realpath -m "${1:-build/deb}")
fail() {
  echo "build-deb: $*" >&2
  exit 1
}

# The licences that reuse reads and the package's copyright file name the same files.
diff <(awk '/^Files:/{p=1} /^$/{p=0} p' .reuse/dep5) \
  <(awk '/^Files:/{p=1} /^$/{p=0} p' packaging/debian/copyright) >/dev/null ||
  fail "the Files paragraphs of .reuse/dep5 and packaging/debian/copyright differ"
version=$(sed -n 's/^project(zembrot VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog_version=$(dpkg-parsechangelog -l packaging/debian/changelog -S Version)
[ "$version" = "$changelog_version" ] ||
  fail "CMakeLists.txt says version $version, packaging/debian/changelog $changelog_version"

rm -rf "$scratch"
source=$scratch/zembrot-$version
mkdir -p "$source"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$source"
cp -r packaging/debian "$source/debian"

echo "== dpkg-buildpackage"
jobs=$(nproc 2>/dev/null || echo 2)
(cd "$source" &&
  DEB_BUILD_OPTIONS="parallel=$((jobs > 8 ? 8 : jobs))" dpkg-buildpackage -us -uc -b \
    >"$scratch/build.log" 2>&1) || {
  tail -40 "$scratch/build.log" >&2
  fail "dpkg-buildpackage failed (the whole log: $scratch/build.log)"
}
changes=$(ls "$scratch"/zembrot_"$version"_*.changes)
deb=$(ls "$scratch"/zembrot_"$version"_*.deb)

echo "== lintian"
# --fail-on: an error or a warning fails; an overridden tag is shown as such (--show-overrides).
lintian --fail-on error,warning --show-overrides --info $([ "$(id -u)" -eq 0 ] && echo --allow-root) "$changes" | tee "$scratch/lintian.txt" ||
  fail "lintian found errors or warnings (above)"

echo "== the packaged magazine, headless"
root=$scratch/root
dpkg -x "$deb" "$root"
reader=$(find "$root" -name zembrot7.dat -type f)
[ -n "$reader" ] || fail "no zembrot7.dat in the package"
elsewhere=$scratch/elsewhere
mkdir -p "$elsewhere"
printf 'key space\nkey q\nwait 10\nkey x\n' >"$elsewhere/to-banner.txt"
(cd "$elsewhere" &&
  ZEMBROT_VIDEO=headless ZEMBROT_AUDIO=none ZEMBROT_INPUT=to-banner.txt \
    "$root/usr/bin/zembrot" >run.out 2>run.err) ||
  fail "the packaged zembrot ended with $?: $(cat "$elsewhere/run.err")"
grep -q 'Zembrot Support' "$elsewhere/run.out" ||
  fail "the packaged zembrot printed no closing banner: $(cat "$elsewhere/run.out")"
[ ! -s "$elsewhere/run.err" ] || fail "standard error not empty: $(cat "$elsewhere/run.err")"

echo "build-deb: $(basename "$deb"): $(stat -c %s "$deb") bytes; installed" \
  "${reader#"$root"}: $(stat -c %s "$reader") bytes; lintian: $(grep -c . "$scratch/lintian.txt" ||
    true) lines; ran to the closing banner"
