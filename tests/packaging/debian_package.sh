#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it as dpkg would and
# checks what a user gets: the programs run, and the desktop entry, icons and
# metainfo are where desktops look and agree with each other.
set -uo pipefail
cpack=$1
config=$2
source=$3
id=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# -B keeps the staging tree and the package in this run's own directory.
if ! "$cpack" -G DEB --config "$config" -B "$work/out" > "$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: expected one package, got: ${debs[*]}"
  exit 1
fi
deb=${debs[0]}
root=$work/root
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavrena ] || fail "Package is [$(field Package)]"
[ "$(field Section)" = sound ] || fail "Section is [$(field Section)]"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
grep -q 'libqt6widgets6' <<< "$depends" || fail "Depends lacks libqt6widgets6: [$depends]"
grep -q 'libc6' <<< "$depends" || fail "Depends lacks libc6: [$depends]"
grep -Eq '(^|, )fonts-dejavu-core($|[ ,])' <<< "$depends" || fail "Depends lacks the window's font, fonts-dejavu-core: [$depends]"

outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./$' | grep -v '^\./usr/' || true)
[ -z "$outside" ] && [ ! -e "$root/usr/local" ] || fail "files outside /usr: $outside"

bin=$root/usr/bin
desktop=$root/usr/share/applications/$id.desktop
metainfo=$root/usr/share/metainfo/$id.metainfo.xml
icons=$root/usr/share/icons/hicolor
manual=$root/usr/share/man/man1/tavrena-convert.1.gz
copyright=$root/usr/share/doc/tavrena/copyright
for f in "$bin/tavrena" "$bin/tavrena-convert" "$desktop" "$metainfo" \
  "$icons/scalable/apps/tavrena.svg" "$manual" "$copyright"; do
  [ -f "$f" ] || fail "missing ${f#"$root"}"
done
for f in "$bin/tavrena" "$bin/tavrena-convert"; do
  [ -x "$f" ] || fail "not executable: ${f#"$root"}"
done
gzip -dc "$manual" 2>/dev/null | grep -q '^\.TH TAVRENA-CONVERT 1 ' ||
  fail "${manual#"$root"} is not a gzipped manual page"

# Each PNG must be the size its folder promises, or icon themes scale the
# wrong picture; the small sizes alone would look blurred on a desktop.
for size in 32 48 64 128 256; do
  png=$icons/${size}x${size}/apps/tavrena.png
  if [ ! -f "$png" ]; then
    fail "missing ${png#"$root"}"
  elif ! file -b "$png" | grep -q "PNG image data, $size x $size,"; then
    fail "${png#"$root"} is $(file -b "$png")"
  fi
done

expected_version=$(field Version)
[ "$("$bin/tavrena-convert" --version)" = "tavrena-convert $expected_version" ] ||
  fail "tavrena-convert --version does not say the package's version $expected_version"

printf '%s\r\n' 'E 3(1/4)1' 'E 3(1/4)2' 'F 3(1/4)3' 'G 3(1/4)4' 'G 3(1/4)5' \
  'F 3(1/4)6' 'E 3(1/4)7' 'D 3(1/4)8' 'C 3(1/4)9' 'C 3(1/4)10' 'D 3(1/4)11' \
  'E 3(1/4)12' 'E 3(1/4)13' 'D 3(1/8)14' 'D 3(1/2)15' > "$work/expected.txt"
"$bin/tavrena-convert" -o "$work/ode.txt" "$source/examples/ode-to-joy.txt" ||
  fail "unpacked tavrena-convert exited with $?"
cmp -s "$work/expected.txt" "$work/ode.txt" || fail "unpacked tavrena-convert: wrong conversion of ode-to-joy.txt"

# The validators pass hints (such as a second main category) but not warnings.
if [ -f "$desktop" ]; then
  if ! out=$(desktop-file-validate "$desktop" 2>&1) || grep -Eq ': (error|warning):' <<< "$out"; then
    fail "desktop-file-validate: $out"
  fi
  exec_cmd=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -n "$exec_cmd" ] && [ -x "$bin/$exec_cmd" ] || fail "Exec=$exec_cmd is not in /usr/bin"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -f "$icons/scalable/apps/$icon.svg" ] || fail "Icon=$icon has no scalable hicolor icon"
fi
if [ -f "$metainfo" ]; then
  out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate: $out"
  out=$(appstreamcli validate-tree --no-net "$root" 2>&1) || fail "appstreamcli validate-tree: $out"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $id.desktop"
  for b in $(sed -n 's:.*<binary>\(.*\)</binary>.*:\1:p' "$metainfo"); do
    [ -x "$bin/$b" ] || fail "metainfo provides $b, which is not in /usr/bin"
  done
fi

[ "$failures" -eq 0 ] || exit 1
echo "package $(basename "$deb") passed; Depends: $depends"
