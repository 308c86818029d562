#!/usr/bin/env bash
# The packaging leg: builds the Debian package and holds it to lintian, lints
# the manual page, installs with "cmake --install" into a temporary prefix and
# runs the installed tool on a copy of the example tree, then checks the
# Windows zips for their CR LF README.txt and LICENSE.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "test-package: $*" >&2
  exit 1
}

# --- The Debian package.
scripts/package.sh linux
debs=(build-release-linux/packages/kolvaxen_*.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "--- lintian $deb"
lintian --fail-on error,warning --display-info "$deb"

# The changelog and the manual page speak of the version being packaged.
[ "$(dpkg-parsechangelog -l doc/changelog -S Version)" = "$version" ] ||
  fail "doc/changelog does not begin with version $version"
grep -q "^\.TH KOLVAXEN 1 [0-9-]* \"kolvaxen $version\"" doc/kolvaxen.1 ||
  fail "doc/kolvaxen.1: .TH does not name kolvaxen $version"

# --- The manual page: both linters silent, and every option letter the tool
# knows has its entry under OPTIONEN.
echo "--- manual page"
report=$(groff -man -ww -z doc/kolvaxen.1 2>&1) || fail "groff failed: $report"
[ -z "$report" ] || fail "groff -man -ww -z doc/kolvaxen.1:"$'\n'"$report"
report=$(mandoc -T lint doc/kolvaxen.1 2>&1) || true
[ -z "$report" ] || fail "mandoc -T lint doc/kolvaxen.1:"$'\n'"$report"
letters=$(sed -n "s/^ *case '\(.\)':.*/\1/p" src/kolvaxen.cpp)
[ -n "$letters" ] || fail "no option letters found in src/kolvaxen.cpp"
options=$(sed -n '/^\.SH OPTIONEN/,/^\.SH /p' doc/kolvaxen.1)
while read -r letter; do
  grep -qxF -- ".B $letter" <<<"$options" ||
    fail "doc/kolvaxen.1: option letter $letter missing under OPTIONEN"
done <<<"$letters"

# --- cmake --install into a temporary prefix.
echo "--- cmake --install"
prefix=$scratch/prefix
cmake --install build-release-linux --prefix "$prefix" >/dev/null
for file in bin/kolvaxen share/man/man1/kolvaxen.1.gz share/doc/kolvaxen/README.md \
  share/doc/kolvaxen/copyright share/doc/kolvaxen/changelog.gz; do
  [ -f "$prefix/$file" ] || fail "cmake --install left out $file"
done
[ -x "$prefix/bin/kolvaxen" ] || fail "installed bin/kolvaxen is not executable"
[ "$(MANPATH=$prefix/share/man man -w kolvaxen)" = "$prefix/share/man/man1/kolvaxen.1.gz" ] ||
  fail "man does not find the installed manual page"

# The installed tool on the example tree: a silent dry run lists exactly what
# would go and deletes nothing; the real run then deletes exactly that.
cp -a example/Work "$scratch/"
export LC_ALL=C.UTF-8
patterns=('*.~*' '*.DCU' '*.DSK' '*.EXE')
(cd "$scratch" && "$prefix/bin/kolvaxen" Work "${patterns[@]}" -SVN) >"$scratch/dry-run" ||
  fail "dry run ended with status $?"
printf '%s\n' '' \
  'Work/Kasse/*.~*: Haupt.~dfm Haupt.~pas' \
  'Work/Kasse/Lib/Druck/*.~*:' \
  'Work/Kunden/*.~*:' \
  'Work/Lager/*.~*: Artikel.~pas' \
  'Work/Kasse/*.DCU: Haupt.dcu' \
  'Work/Kasse/Lib/Druck/*.DCU: Druck.dcu' \
  'Work/Kunden/*.DCU:' \
  'Work/Lager/*.DCU: Artikel.dcu' \
  'Work/Kasse/*.DSK: Kasse.dsk' \
  'Work/Kasse/Lib/Druck/*.DSK:' \
  'Work/Kunden/*.DSK:' \
  'Work/Lager/*.DSK:' \
  'Work/Kasse/*.EXE: Kasse.exe' \
  'Work/Kasse/Lib/Druck/*.EXE: Druck.EXE' \
  'Work/Kunden/*.EXE:' \
  'Work/Lager/*.EXE: Lager.exe' >"$scratch/expected"
printf '%s' 'Probelauf: 10 Dateien, 187 Bytes würden gelöscht.' >>"$scratch/expected"
cmp "$scratch/expected" "$scratch/dry-run" ||
  { diff "$scratch/expected" "$scratch/dry-run" || true; fail "dry run output differs"; }
diff -r example/Work "$scratch/Work" >/dev/null || fail "the dry run changed the tree"

(cd "$scratch" && "$prefix/bin/kolvaxen" Work "${patterns[@]}" -SZ) >"$scratch/run" ||
  fail "real run ended with status $?"
printf '\n%s' '10 Dateien, 187 Bytes gelöscht.' | cmp - "$scratch/run" || fail "real run output differs"
gone=$({ diff -r example/Work "$scratch/Work" || true; } | sed -n 's|^Only in example/Work/*||p' | sort)
expected_gone=$(printf '%s\n' 'Kasse: Haupt.dcu' 'Kasse: Haupt.~dfm' 'Kasse: Haupt.~pas' \
  'Kasse: Kasse.dsk' 'Kasse: Kasse.exe' 'Kasse/Lib/Druck: Druck.EXE' 'Kasse/Lib/Druck: Druck.dcu' \
  'Lager: Artikel.dcu' 'Lager: Artikel.~pas' 'Lager: Lager.exe' | sort)
[ "$gone" = "$expected_gone" ] || fail "the real run deleted:"$'\n'"$gone"

# --- The Windows zips: beside kolvaxen.exe, the README and the licence as
# Windows text (CR LF), with the same text as in the repository.
echo "--- Windows zips"
scripts/package.sh windows
for zip in build-release-win*/packages/kolvaxen-*.zip; do
  unpacked=$scratch/$(basename "$zip" .zip)
  mkdir "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "$root/$zip")
  for file in kolvaxen.exe README.md README.txt LICENSE.txt; do
    [ -f "$unpacked/$file" ] || fail "$zip lacks $file"
  done
  for pair in README.txt:README.md LICENSE.txt:LICENSE; do
    file=$unpacked/${pair%%:*}
    [ "$(grep -c $'\r$' "$file")" = "$(wc -l <"$file")" ] || fail "$zip: ${pair%%:*} is not all CR LF"
    tr -d '\r' <"$file" | cmp -s - "${pair#*:}" || fail "$zip: ${pair%%:*} differs from ${pair#*:}"
  done
done
[ -f build-release-win64/packages/kolvaxen-$version-win64.zip ] || fail "no win64 zip"
echo "--- packaging checks passed"
