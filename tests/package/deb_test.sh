#!/usr/bin/env bash
# The Debian package: what it holds, that Debian's own checks pass on it
# (lintian, the AppStream and desktop-entry validators, man), that its
# systemd units verify and do what they say (units_test.sh), that its
# dependencies can be met here, that dravell-scan runs from it, that the
# licence is LICENSE's wherever it is told (the copyright file, AppStream,
# the Windows zip), and that every record of the version says what
# project() in CMakeLists.txt says: --version, the package, its changelog,
# the AppStream release, the manual pages and, given the Windows zip, the
# version record and manifest of both programs in it, its readme, its name
# and the SHA256SUMS beside it.
# Usage: deb_test.sh PACKAGE.deb [dravell-VERSION-windows.zip]
set -uo pipefail
deb=$(realpath "$1")
zip=${2:+$(realpath "$2")}
here=$(dirname "$0")
. "$here/../checks.sh"
# Succeeds when the command does and says nothing (lintian's own remark on
# being run as root aside).
silent() {
  local out rc
  out=$("$@" 2>&1)
  rc=$?
  out=$(grep -v '^running with root privileges is not recommended!$' <<< "$out")
  [ $rc -eq 0 ] && [ -z "$out" ] || { echo "$out"; return 1; }
}
root=$(mktemp -d) control=$(mktemp -d)
trap 'rm -rf "$root" "$control"' EXIT
version=$(sed -n 's/^project(Dravell VERSION \([0-9.]*\) .*/\1/p' "$here/../../CMakeLists.txt")
check "project() gives a version" [ -n "$version" ]

contents=$(dpkg-deb --contents "$deb")
for f in usr/bin/dravell usr/bin/dravell-scan usr/share/applications/org.dravell.dravell.desktop \
         usr/share/pixmaps/dravell.xpm usr/share/metainfo/org.dravell.dravell.metainfo.xml \
         usr/share/man/man1/dravell.1.gz usr/share/man/man1/dravell-scan.1.gz \
         usr/share/doc/dravell/copyright usr/share/doc/dravell/changelog.gz \
         usr/share/doc/dravell/screenshot.png; do
  check "holds $f" grep -q " \./$f\$" <<< "$contents"
done
check "holds the units for unattended use" grep -q " \./lib/systemd/system/dravell-scan@\.timer\$" <<< "$contents"
check "holds the drop-in that makes the service delete" \
  grep -q " \./usr/share/doc/dravell/examples/delete\.conf\$" <<< "$contents"
none() { ! grep -qE -- "$1" <<< "$2" || { grep -E -- "$1" <<< "$2" | sed 's/^/  | /'; return 1; }; }
check "enables no unit: nothing under /etc" none ' \./etc/' "$contents"
dpkg-deb -e "$deb" "$control"
check "enables no unit: its scripts only have systemd read its units again" \
  none 'enable|deb-systemd-(helper|invoke)|systemctl [^;&|]*(start|restart)' "$(grep -hv '^ *#' "$control"/post*)"
depends=$(dpkg-deb -f "$deb" Depends)
check "declares its libraries (wx among them): $depends" grep -q "libwx" <<< "$depends"
check "its dependencies can be installed here" apt-get install --simulate -qq "$deb" >/dev/null
dpkg-deb -x "$deb" "$root"

# Debian's checks: lintian with no error and no warning (an override only
# with its reason on the line above it), the AppStream file with no remark,
# not even a pedantic one, the desktop entry with no hint.
check "lintian finds no error and no warning" silent lintian --fail-on error,warning "$deb"
overrides=$root/usr/share/lintian/overrides/dravell
if [ -e "$overrides" ]; then
  check "each lintian override says why" \
    awk '/^[^#]/ && prev !~ /^# ./ { print "  no reason: " $0; bad = 1 } { prev = $0 } END { exit bad }' \
    "$overrides"
fi
metainfo=$root/usr/share/metainfo/org.dravell.dravell.metainfo.xml
# validate-tree also checks that the desktop entry it launches is there.
for how in "validate $metainfo" "validate-tree $root"; do
  validation=$(appstreamcli $how --pedantic --no-net 2>&1)
  check "appstreamcli ${how%% *}: $validation" grep -qx '✔ Validation was successful.' <<< "$validation"
done
check "desktop-file-validate" silent desktop-file-validate "$root/usr/share/applications/org.dravell.dravell.desktop"

# The systemd units: verified with the package in place, the service's
# command run as written, plainly and hardened.
units() {
  "$here/units_test.sh" "$deb"
  case $? in
    0) ;;
    77) echo "note: the systemd units could not be tried here" ;;
    *) return 1 ;;
  esac
}
check "the systemd units (units_test.sh)" units

# The manual pages render with no groff warning, under the version.
man_page() { MANWIDTH=${width:-80} man --warnings -l "$root/usr/share/man/man1/$1.1.gz"; }
for page in dravell dravell-scan; do
  check "man -l $page.1 renders with no warning" is "$(man_page $page 2>&1 >/dev/null)" ""
  rendered=$(man_page $page 2>/dev/null)
  check "$page.1 names the program" grep -qx "       $page - .*" <<< "$rendered"
  check "$page.1 is of version $version" grep -q "^Dravell $version  .* $page(1)\$" <<< "$rendered"
done
# The dravell-scan page has an entry for each option of --help, and no
# other, and the same exit statuses. (Read with paragraphs on one line: no
# word broken by hyphenation.)
scan=$root/usr/bin/dravell-scan
help=$("$scan" --help)
rendered=$(width=2000 man_page dravell-scan 2>/dev/null)
section() { sed -n "/^$1\$/,/^[A-Z]/p" <<< "$rendered"; }
check "the page's options are those of --help" is \
  "$(section OPTIONS | grep -oE '^       --[^ ]*$' | tr -d ' ' | sort | xargs)" \
  "$(grep -oE '^  --[^ ]*' <<< "$help" | tr -d ' ' | sort | xargs)"
check "the page's exit statuses are those of --help" is \
  "$(section 'EXIT STATUS' | grep -oE '^       [0-9]+$' | tr -d ' ' | xargs)" \
  "$(sed -n '/^Exit status:/,$p' <<< "$help" | grep -oE '(:|;) [0-9]+ ' | tr -dc '0-9\n ' | xargs)"

# One licence everywhere, LICENSE's: MIT (Expat, as Debian names it).
license=$here/../../LICENSE
check "LICENSE is the MIT licence of the Dravell developers" \
  is "$(sed -n '1p;3p' "$license" | xargs -d'\n')" "MIT License Copyright (c) 2026 the Dravell developers"
copyright=$root/usr/share/doc/dravell/copyright
check "the copyright file puts every file under it" \
  is "$(sed -n '/^Files: \*$/,/^$/p' "$copyright" | sed -n 's/^License: //p')" Expat
check "the copyright file's Expat text is LICENSE's" is \
  "$(awk '/^License: Expat$/ { text = 1; next } text && /^ / { print; next } { text = 0 }' "$copyright" |
     sed 's/^ //; s/^\.$//')" \
  "$(tail -n +5 "$license")"
check "the AppStream project licence" is "$(sed -n 's|.*<project_license>\(.*\)</project_license>.*|\1|p' "$metainfo")" MIT

# One version everywhere.
check "dravell-scan --version" is "$("$scan" --version)" "dravell-scan $version"
check "the package's version" is "$(dpkg-deb -f "$deb" Version)" "$version"
zcat "$root/usr/share/doc/dravell/changelog.gz" > "$root/changelog"
check "the changelog's version" is "$(dpkg-parsechangelog -l "$root/changelog" -S Version)" "$version"
release=$(grep -o '<release [^>]*>' "$metainfo" | head -n1)
check "the AppStream release's version" is "$(sed 's/.* version="\([^"]*\)".*/\1/' <<< "$release")" \
  "$version"
check "the AppStream release's date is the changelog's" is \
  "$(sed 's/.* date="\([^"]*\)".*/\1/' <<< "$release")" \
  "$(date -u -d "$(dpkg-parsechangelog -l "$root/changelog" -S Date)" +%F)"
if [ -n "$zip" ]; then
  check "the zip's name" is "$(basename "$zip")" "dravell-$version-windows.zip"
  check "SHA256SUMS beside it holds the zip's" \
    bash -c 'cd "$(dirname "$1")" && grep -q " $(basename "$1")\$" SHA256SUMS && sha256sum --check --strict --quiet SHA256SUMS' \
    _ "$zip"
  mkdir "$root/zip"
  python3 -m zipfile -e "$zip" "$root/zip"
  check "the zip's readme" is "$(head -n1 "$root/zip/LISEZMOI.txt")" "Dravell pour Paradox $version"
  check "the zip's licence is LICENSE" cmp "$root/zip/LICENSE.txt" "$license"
  for exe in dravell.exe dravell-scan.exe; do
    record=$(wrestool -x --raw -t16 "$root/zip/$exe" | python3 "$here/version_record.py")
    for key in FILEVERSION PRODUCTVERSION FileVersion ProductVersion; do
      check "$exe: $key" is "$(sed -n "s/^$key //p" <<< "$record")" "$version"
    done
    check "$exe: its manifest's identity" grep -q "<assemblyIdentity type=\"win32\" name=\"Dravell\" version=\"$version\"" \
      <<< "$(wrestool -x --raw -t24 "$root/zip/$exe")"
  done
else
  echo "note: no Windows zip given, its version is not checked"
fi

mkdir -p "$root/tree/DATA" "$root/tree/caf"$'\xe9'
echo x > "$root/tree/DATA/PARADOX.LCK"
check "and finds a lock file" grep -q "PARADOX.LCK" <<< "$("$scan" "$root/tree" 2>/dev/null)"
# Every member of --json, those of a refused file with a name that is not
# UTF-8 among them, is told of in the page.
echo x > "$root/tree/caf"$'\xe9'/PDOXUSRS.LCK
chmod a-w "$root/tree/caf"$'\xe9'/PDOXUSRS.LCK
members=$("$scan" --json --delete "$root/tree" 2>/dev/null |
  python3 -c 'import json, sys; print(*sorted({k for l in sys.stdin for k in json.loads(l)}))')
check "--json writes path_bytes and reason here: $members" grep -q 'path_bytes.*reason' <<< "$members"
# Unattended use as the page tells it: the package's own drop-in and, given
# the zip, its readme's task (which the Windows suites run), as the README
# tells them too.
unattended=$(section 'UNATTENDED USE' | sed 's/^ *//')
example=$(grep -v '^#' "$root/usr/share/doc/dravell/examples/delete.conf")
readme=$here/../../README.md
contains() { [[ "$1" == *"$2"* ]] || { echo "  not in it: $2"; return 1; }; }
check "the page gives the drop-in of the examples" contains "$unattended" "$example"
check "the README gives it too" contains "$(cat "$readme")" "$example"
if [ -n "$zip" ]; then
  task=$(grep '^schtasks /create ' "$root/zip/LISEZMOI.txt")
  check "the zip's readme gives a task" [ -n "$task" ]
  check "the page gives the readme's task" grep -qxF -- "$task" <<< "$unattended"
  check "the README gives it too" grep -qxF -- "$task" "$readme"
fi
json_part=$(section OUTPUT | sed -n '/^       With --json$/,/^       [^ ]/p')
for member in $members; do
  check "the page tells of the JSON member $member" grep -qw -- "$member" <<< "$json_part"
done
tally
