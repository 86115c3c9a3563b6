#!/bin/sh
# Installs the build tree $1 into a staging folder under $2 (DESTDIR, prefix /usr, stripped as
# a packager would), checks what was installed, validates the desktop entry and the metainfo,
# and runs the installed magazine headless from another folder: whole, then with its reader
# stripped, which must show the reader's error on the console and the host's line on stderr.
# $3 names the sanitizers the build carries, if any; $4 is ON when the build strips the reader
# before its library is appended.
set -u
build=$1
scratch=$2
sanitizers=${3:-}
stripped_reader=${4:-OFF}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch/elsewhere" || fail "cannot make $scratch"
stage=$scratch/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >"$scratch/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$scratch/install.log")"
root=$stage/usr
id=org.zembrot.zembrot

for f in bin/zembrot bin/modrender bin/modtrace bin/gf1play bin/modbuild bin/zmag \
  libexec/zembrot/launcher libexec/zembrot/zembrot7.dat share/zembrot/zemb.mod \
  share/zembrot/zembrot7.dat share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
  share/man/man1/zembrot.1 share/man/man1/modrender.1 share/man/man1/modtrace.1 \
  share/man/man1/gf1play.1 share/man/man1/modbuild.1 share/man/man1/zmag.1 \
  share/doc/zembrot/text/index.html; do
  [ -e "$root/$f" ] || fail "not installed: $f"
done
for f in bin/zembrot bin/modrender libexec/zembrot/launcher libexec/zembrot/zembrot7.dat; do
  [ -x "$root/$f" ] || fail "not executable: $f"
done
# The data folder's reader is a relative link, so the prefix can move.
case $(readlink "$root/share/zembrot/zembrot7.dat") in
  /*) fail "share/zembrot/zembrot7.dat links to an absolute path" ;;
esac
cmp -s "$build/run/zembrot7.dat" "$root/libexec/zembrot/zembrot7.dat" ||
  fail "the installed zembrot7.dat differs from the built one (stripped?)"
# Every program binds at start with read-only relocations (full RELRO).
for elf in bin/modrender bin/modtrace bin/gf1play bin/modbuild bin/zmag libexec/zembrot/launcher \
  libexec/zembrot/zembrot7.dat; do
  readelf -d "$root/$elf" | grep -q 'FLAGS.*BIND_NOW' || fail "$elf is not linked with -z now"
  readelf -lW "$root/$elf" | grep -q GNU_RELRO || fail "$elf is not linked with -z relro"
done
# A reader stripped before its library was appended: no debug information or symbols in the
# program part, the whole file small, and its debug information beside the build.
if [ "$stripped_reader" = ON ]; then
  if readelf -SW "$root/libexec/zembrot/zembrot7.dat" | grep -qE '\.debug_|\.symtab'; then
    fail "the installed reader keeps debug information or symbols"
  fi
  size=$(wc -c <"$root/libexec/zembrot/zembrot7.dat")
  [ "$size" -lt 1500000 ] || fail "the installed zembrot7.dat is $size bytes"
  [ -s "$build/run/zembrot7.debug" ] || fail "no run/zembrot7.debug beside the build"
fi

# Icons of the sizes their folders say: the width and height words of the PNG header.
for size in 48 128 256; do
  icon=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$icon" ] || fail "no $size px icon"
  dims=$(od -An -tu1 -j16 -N8 "$icon" | tr -s ' ' | sed 's/^ //')
  want="0 0 $((size / 256)) $((size % 256)) 0 0 $((size / 256)) $((size % 256))"
  [ "$dims" = "$want" ] || fail "icon $size: header says $dims"
done

svg=$root/share/icons/hicolor/scalable/apps/$id.svg
grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg" || fail "no scalable icon"

desktop-file-validate "$root/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/share/metainfo/$id.metainfo.xml" >"$scratch/as.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$scratch/as.log")"

# Nothing installed depends on the build folder: no run path into it, no path to it in a text.
for elf in bin/modrender bin/modtrace bin/gf1play bin/modbuild bin/zmag libexec/zembrot/launcher \
  libexec/zembrot/zembrot7.dat; do
  if readelf -d "$root/$elf" | grep -q 'R.*PATH'; then fail "$elf has a run path"; fi
done
if grep -rl -- "$build" "$root/bin/zembrot" "$root/share/applications" "$root/share/metainfo"; then
  fail "an installed file names the build folder"
fi
# The stripped programs carry no path into the build folder either (the reader keeps its
# symbols, and with them the compiler's record of where it was built). A sanitizer build keeps
# the source file of every global for its reports, generated headers included, so it is let off.
if [ -z "$sanitizers" ]; then
  for elf in bin/modrender bin/modtrace bin/gf1play bin/modbuild bin/zmag libexec/zembrot/launcher; do
    if strings "$root/$elf" | grep -qF -- "$build"; then fail "$elf names the build folder"; fi
  done
fi

cd "$scratch/elsewhere" || fail "cd"
printf 'key space\nkey q\nwait 10\nkey x\n' >to-banner.txt
run() {
  name=$1
  shift
  ZEMBROT_VIDEO=headless ZEMBROT_AUDIO=none ZEMBROT_INPUT=to-banner.txt "$@" >"$name.out" \
    2>"$name.err"
}
# Started by its path, found on PATH, through a link elsewhere (as from ~/bin), and with the
# reader run nested in the launcher's process.
ln -s "$root/bin/zembrot" linked-zembrot
for how in path search link nested; do
  case $how in
    path) run $how "$root/bin/zembrot" ;;
    search) PATH=$root/bin:$PATH run $how zembrot ;;
    link) run $how ./linked-zembrot ;;
    nested) ZEMBROT_MACHINE=children=nested run $how "$root/bin/zembrot" ;;
  esac
  code=$?
  [ $code -eq 0 ] || fail "$how: the installed magazine ended with $code: $(cat $how.err)"
  grep -q 'Zembrot Support' $how.out || fail "$how: no closing banner: $(cat $how.out)"
  [ ! -s $how.err ] || fail "$how: standard error not empty: $(cat $how.err)"
  grep -q 'library file not found' $how.out && fail "$how: the library was not found"
done

# What a packager's strip does to the reader: the library behind it is cut off.
strip "$root/libexec/zembrot/zembrot7.dat" || fail "strip"
for how in process nested; do
  ZEMBROT_MACHINE=children=$how run stripped-$how "$root/bin/zembrot"
  code=$?
  [ $code -eq 0 ] || fail "$how: the launcher looks at the reader's result: exit $code"
  grep -q 'library file not found\.' stripped-$how.out ||
    fail "$how: no library error: $(cat stripped-$how.out)"
  grep -qx 'zembrot: zembrot7.dat ended with exit code 255' stripped-$how.err ||
    fail "$how: no host line on stderr: $(cat stripped-$how.err)"
done
echo "installed, validated, ran whole and stripped"
