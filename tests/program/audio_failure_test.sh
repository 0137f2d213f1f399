#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# No sound server: the start-up error reaches standard error, no window opens and the program
# ends with exit code 0. On the offscreen platform there is nobody to dismiss a box, so it must
# not wait for one.
prog=$1
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
rig_no_server

out=$(QT_QPA_PLATFORM=offscreen timeout 30 "$prog" 2>&1 </dev/null)
rc=$?
if [ "$rc" -eq 0 ] && grep -q "^Fatal error: .*!$" <<<"$out"; then
    echo "ok: exit code 0 with: $(grep '^Fatal error' <<<"$out")"
else
    check_fail "exit code $rc (124: it hung), output:"
    echo "$out"
fi
check_finish
