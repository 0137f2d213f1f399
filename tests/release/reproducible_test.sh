#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# reproducible_test.sh CHECKOUT FIRST SECOND: a second clone of the commit that FIRST was
# built from, at a deeper path, three days later (faketime), in another time zone and locale,
# must give the same bytes in every file of dist/.
set -uo pipefail
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
checkout=${1:?checkout} first=${2:?first release} second=${3:?second work folder}
commit=$(cat "$first/commit")
rm -rf "$second"
mkdir -p "$second"
if ! { git clone -q --no-hardlinks "$checkout" "$second/quellet" &&
    git -C "$second/quellet" checkout -q "$commit"; }; then
    check_abort "cannot clone $commit"
fi
TZ=Pacific/Kiritimati LANG=C faketime -f +3d "$second/quellet/scripts/release" "$second/dist" >"$second/release.log" 2>&1 ||
    { cat "$second/release.log"; check_abort "the second release failed"; }

listing() { (cd "$1" && find . -type f | sort); }
if ! diff <(listing "$first/dist") <(listing "$second/dist"); then
    check_fail "the two releases hold different files"
fi
for file in "$first"/dist/*; do
    name=$(basename "$file")
    if cmp -s "$file" "$second/dist/$name"; then
        echo "same: $name ($(stat -c %s "$file") bytes)"
    else
        check_fail "$name differs"
        cmp "$file" "$second/dist/$name" | head -n 1
    fi
done
rm -rf "$second"
check_finish
