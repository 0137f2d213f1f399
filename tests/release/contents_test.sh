#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# contents_test.sh DIR: the release that release_build.sh made in DIR. dist/ holds exactly the
# six files and SHA256SUMS matches them; the Debian package is clean under lintian, holds the
# programs (which answer --version), menu entry, icons, valid metainfo, manual pages and the
# licence, and depends on what the tools found; the zip holds the two exes and CRLF texts;
# the installer carries the zip's quellet.exe; the web zip holds the whole page
# (web_zip_check.py); the tarball is the committed tree.
set -uo pipefail
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
dir=${1:?release folder}
dist=$dir/dist clone=$dir/quellet
# shellcheck source=../../scripts/lib/identity.sh
source "$clone/scripts/lib/identity.sh"
version=$(identity_value QUELLET_VERSION) || exit 1
deb=quellet_${version}-1_amd64.deb zip=quellet-$version-windows-x64.zip
msi=quellet-$version-x64.msi tarball=quellet-$version.tar.gz web=quellet-$version-web.zip
work=$(mktemp -d "${TMPDIR:-/tmp}/quellet-contents.XXXXXX")
harness_at_exit rm -rf "$work"


diff <(ls "$dist") <(printf '%s\n' "$deb" "$msi" "$tarball" "$zip" "$web" SHA256SUMS | sort) ||
    check_fail "dist/ does not hold exactly the six files"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || check_fail "SHA256SUMS does not match"

# The Debian package.
# Tags go to standard output; lintian's remarks about itself (run as root) to standard error.
lintian --fail-on error,warning "$dist/$deb" >"$work/lintian" 2>"$work/lintian.err" ||
    { cat "$work/lintian.err"; check_fail "lintian failed"; }
if grep -q . "$work/lintian"; then
    cat "$work/lintian"
    check_fail "lintian reports tags"
fi
tree=$work/deb
dpkg-deb -x "$dist/$deb" "$tree"
for path in usr/bin/quellet usr/bin/quellet-render usr/share/applications/quellet.desktop \
    usr/share/icons/hicolor/48x48/apps/quellet.png usr/share/icons/hicolor/scalable/apps/quellet.svg \
    usr/share/metainfo/example.quellet.Quellet.metainfo.xml \
    usr/share/man/man1/quellet.1.gz usr/share/man/man1/quellet-render.1.gz \
    usr/share/doc/quellet/copyright; do
    [ -e "$tree/$path" ] || check_fail "the package lacks /$path"
done
appstreamcli validate-tree --no-net "$tree" >"$work/appstream" 2>&1 ||
    { cat "$work/appstream"; check_fail "appstreamcli validate-tree"; }
if ! { grep -qx 'Copyright: 2026 The Quellet authors' "$tree/usr/share/doc/quellet/copyright" &&
    grep -q 'Permission is hereby granted, free of charge' "$tree/usr/share/doc/quellet/copyright"; }; then
    check_fail "the copyright file lacks the MIT licence"
fi
depends=$(dpkg-deb -f "$dist/$deb" Depends)
echo "Depends: $depends"
for library in libqt6widgets6 libpulse0 libc6; do
    grep -q "$library" <<<"$depends" || check_fail "no dependency on $library"
done
for program in quellet quellet-render; do
    said=$(timeout 10 "$tree/usr/bin/$program" --version)
    [ "$said" = "$program $version" ] || check_fail "$program --version says '$said'"
done

# The zip: the four files in this order, the texts with CRLF line ends.
diff <(unzip -Z1 "$dist/$zip") <(printf '%s\n' quellet.exe quellet-render.exe README.txt LICENSE.txt) ||
    check_fail "the zip holds other files"
unzip -q "$dist/$zip" -d "$work/zip"
for text in README.txt LICENSE.txt; do
    lines=$(wc -l <"$work/zip/$text")
    crlf=$(grep -c $'\r$' "$work/zip/$text")
    if [ "$lines" -eq 0 ] || [ "$lines" != "$crlf" ]; then
        check_fail "$text: $crlf of $lines lines end in CRLF"
    fi
done
tr -d '\r' <"$work/zip/LICENSE.txt" | cmp -s - "$clone/LICENSE" || check_fail "LICENSE.txt is not LICENSE"
grep -q "version $version" "$work/zip/README.txt" || check_fail "README.txt does not name version $version"
file "$work/zip/quellet.exe" | grep -q 'PE32+ executable (GUI) x86-64' || check_fail "quellet.exe is not a 64-bit GUI exe"
file "$work/zip/quellet-render.exe" | grep -q 'PE32+ executable (console) x86-64' ||
    check_fail "quellet-render.exe is not a 64-bit console exe"

# The installer: the same quellet.exe and texts in Program Files\Quellet, the version.
msiinfo export "$dist/$msi" Directory | tr -d '\r' | grep -qx "INSTALLDIR	ProgramFiles64Folder	Quellet" ||
    check_fail "the installer does not install into Program Files\\Quellet"
(cd "$work" && msiextract -C msi "$dist/$msi" >/dev/null) || check_fail "msiextract"
installed="$work/msi/Quellet"
cmp -s "$installed/quellet.exe" "$work/zip/quellet.exe" || check_fail "the installer's quellet.exe is not the zip's"
if ! { cmp -s "$installed/README.txt" "$work/zip/README.txt" &&
    cmp -s "$installed/LICENSE.txt" "$work/zip/LICENSE.txt"; }; then
    check_fail "the installer's texts are not the zip's"
fi
msiinfo export "$dist/$msi" Property | tr -d '\r' | grep -qx "ProductVersion	$version" ||
    check_fail "the installer's ProductVersion is not $version"

# The web page: its files, the licence, the service worker's list and the manifest.
"$HARNESS_PY" "$(dirname "$0")/web_zip_check.py" "$dist/$web" "$clone/LICENSE" "$version" \
    "$(identity_value QUELLET_CAPTION)" "$(git -C "$clone" log -1 --format=%ct HEAD)" ||
    check_fail "the web zip"

# The source tarball: the committed tree, as git archives it.
gzip -dc "$dist/$tarball" | cmp -s - <(git -C "$clone" archive --format=tar --prefix="quellet-$version/" HEAD) ||
    check_fail "the tarball is not git archive of the commit"

check_finish
