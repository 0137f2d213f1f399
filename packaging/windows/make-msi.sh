#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# make-msi.sh QUELLET_EXE OUT.msi: the Windows installer of one quellet.exe, with README.txt
# and LICENSE.txt beside it and the application icon for the list of installed programs.
# Byte for byte the same from the same exe and the same SOURCE_DATE_EPOCH (default: the time
# of the checkout's last commit): wixl writes the current time and a random package code into
# the summary information, so it runs under faketime at that time, and msibuild then writes a
# package code derived from the version. The payload's times go into the cabinet, so they are
# set to that time too.
set -euo pipefail
exe=${1:?quellet.exe} out=${2:?output .msi}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/identity.sh
source "$root/scripts/lib/identity.sh"
version=$(identity_value QUELLET_VERSION)

for tool in wixl msibuild faketime python3; do
    command -v "$tool" >/dev/null ||
        { echo "make-msi: $tool is missing (scripts/lib/install-deps.sh release)" >&2; exit 1; }
done
[ -f "$exe" ] || { echo "make-msi: no file $exe" >&2; exit 1; }
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}

work=$(mktemp -d "${TMPDIR:-/tmp}/quellet-msi.XXXXXX")
trap 'rm -rf "$work"' EXIT
payload=$work/payload
mkdir "$payload"
cp "$exe" "$payload/quellet.exe"
cp "$root/res/quellet.ico" "$payload/quellet.ico"
"$here/windows-docs.sh" "$payload"
chmod 644 "$payload"/*
TZ=UTC touch -d "@$epoch" "$payload"/*

# Codes that change with the version but not between builds of it.
code() { python3 -c 'import sys, uuid; print(str(uuid.uuid5(uuid.NAMESPACE_URL, sys.argv[1])).upper())' "$1"; }
product_code=$(code "quellet.example/msi/product/$version")
package_code=$(code "quellet.example/msi/package/$version")

# wixl finds the files named in quellet.wxs in the folder it runs in.
(cd "$payload" && TZ=UTC faketime -f "$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')" \
    wixl -a x64 -D Version="$version" -D ProductCode="$product_code" \
    -o "$work/quellet.msi" "$here/quellet.wxs")
msibuild "$work/quellet.msi" -s "Quellet $version" "The Quellet authors" "x64;1033" "{$package_code}"
mv "$work/quellet.msi" "$out"
