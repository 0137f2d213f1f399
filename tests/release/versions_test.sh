#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# versions_test.sh SOURCE: the version that cmake/identity.cmake holds is the one the Debian
# changelog (as VERSION-N), the AppStream metainfo's newest release and both manual pages give.
set -uo pipefail
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
source_dir=${1:?source folder}
# shellcheck source=../../scripts/lib/identity.sh
source "$source_dir/scripts/lib/identity.sh"
version=$(identity_value QUELLET_VERSION) || exit 1
echo "cmake/identity.cmake: $version"

check() {  # WHERE FOUND
    if [ "$2" = "$version" ]; then
        echo "ok: $1 $2"
    else
        check_fail "$1 says '$2', not $version"
    fi
}
changelog=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
check debian/changelog "${changelog%-*}"
check res/linux/quellet.metainfo.xml \
    "$(grep -o -m 1 '<release version="[^"]*"' "$source_dir/res/linux/quellet.metainfo.xml" | cut -d'"' -f2)"
for page in quellet.1 quellet-render.1; do
    check "docs/man/$page" "$(sed -n 's/^\.TH .* "Quellet \([^"]*\)".*/\1/p' "$source_dir/docs/man/$page")"
done
check_finish
