#!/bin/bash
# The capture tests against faults of the program's own: each patch here plants one in the mixer
# of a scratch copy of this tree, which is then built, and every capture test named below must
# FAIL on it. Not part of the CTest run (it builds the program once and rebuilds it for each
# fault): run it by hand after a change to the capture checks, the program's trace or the mixer.
#
#   tests/planted_faults/run.sh [FAULT...]            (from anywhere; all faults when none is named)
#
#   skip_block   one block in 16 left out and its time waited: a silence of about 3 ms where
#                4096 frames of the rendering went missing
#   late_write   one block in 20 written 120 ms late: silences of 40-60 ms every 20 blocks,
#                nothing lost
# (the first of them the 8th and the 10th block, so that they strike within the shortest
# tests too: a playback test writes about 16 blocks at 48000 Hz)
#   keep_one     one block kept queued instead of the count the granted buffer calls for
#
# FAULT_TESTS, a CTest regular expression, names the tests (by default the playback tests, the
# end-to-end walks and the desktop walk, on both servers); FAULTS_DIR the scratch directory
# (default a new one under /tmp, kept for inspection: the tree, its build, each fault's CTest
# log and JUnit file); FAULTS_SOURCE the git checkout to copy (default this one, as it is
# checked out, uncommitted changes included). Prints each test with what it failed on, and exits 1 when a test passed
# with a fault planted, or a patch no longer applies, or the build fails.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=${FAULTS_SOURCE:-$(cd "$here/../.." && pwd)}
tests=${FAULT_TESTS:-'^(audio_(pipewire_)?playback_.*|e2e_(pipewire_)?tone_walk_(slider_|extremes_)?[0-9]+|desktop_wayland_walk_48000)$'}
work=${FAULTS_DIR:-$(mktemp -d /tmp/quellet-faults.XXXXXX)}
faults=("$@")
[ "${#faults[@]}" -gt 0 ] || faults=(skip_block late_write keep_one)
for fault in "${faults[@]}"; do
    [ -f "$here/$fault.patch" ] || { echo "no fault '$fault' (no $here/$fault.patch)"; exit 2; }
done

echo "scratch copy of $root in $work/tree"
mkdir -p "$work/tree"
git -C "$root" ls-files -z | (cd "$root" && tar --null -T - -cf -) | tar -xf - -C "$work/tree" ||
    exit 1
cmake -S "$work/tree" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$work/configure.log" 2>&1 ||
    { echo "configure failed: $work/configure.log"; exit 1; }

status=0
for fault in "${faults[@]}"; do
    echo
    echo "== $fault: $(sed -n 's/^+.*Planted fault: //p' "$here/$fault.patch" | head -n 1)"
    if ! patch -d "$work/tree" -p1 --forward --quiet <"$here/$fault.patch"; then
        echo "FAIL: $fault.patch does not apply to this tree"
        status=1
        continue
    fi
    if cmake --build "$work/build" -j4 --target audio_driver quellet quellet-render \
        >"$work/$fault.build.log" 2>&1; then
        ctest --test-dir "$work/build" -R "$tests" -j3 --output-junit "$work/$fault.xml" \
            >"$work/$fault.ctest.log" 2>&1
        /usr/bin/python3 - "$work/$fault.xml" <<'EOF' || status=1
import sys
import xml.etree.ElementTree as ET

# Every test must have failed; each failure's own lines tell what caught the fault.
cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
passed = 0
for case in sorted(cases, key=lambda c: c.get("name")):
    out = case.findtext("system-out") or ""
    failed = case.get("status") == "fail" or case.find("failure") is not None
    print("%-40s %s" % (case.get("name"), "failed" if failed else "PASSED: the fault went unseen"))
    passed += not failed
    for line in dict.fromkeys(l for l in out.splitlines() if l.startswith("FAIL: ")):
        print("    " + line)
sys.exit(1 if passed else 0)
EOF
    else
        echo "FAIL: the build with $fault failed: $work/$fault.build.log"
        status=1
    fi
    patch -d "$work/tree" -p1 -R --quiet <"$here/$fault.patch" || { echo "cannot take $fault out"; exit 1; }
done
# The tree as it was, so that the build left behind is the clean one.
cmake --build "$work/build" -j4 --target audio_driver quellet quellet-render >/dev/null 2>&1
exit "$status"
