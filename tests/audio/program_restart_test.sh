#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The real program while its sound server is killed and a new one started on the same socket:
# the window stays and takes keys meanwhile (octave 4 chosen while no server runs), the tone
# comes back within 1 s of the new server answering, from silence, at the chosen pitch and
# the same level, and the close exits with code 0 and a tail below -60 dBFS; the program's own
# trace shows the two blocks kept queued and no late write.
#
#   program_restart_test.sh QUELLET
# shellcheck disable=SC2034  # used by the harness's program.sh
QUELLET=$1
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness/harness.sh
. "$here/../harness/harness.sh"
# shellcheck source=../harness/restart_lib.sh
. "$here/../harness/restart_lib.sh"
harness_artefacts "${RESTART_OUT:-}" program-restart
OUT=$CHECK_ARTEFACTS
program_require_tools
display_start_x || check_abort "no X server"
C4=261.6256
C5=523.2511
LEVEL=-9.63

rig_start_server 48000 || check_abort "no sound server"
restart_door_open
rig_record_start "$OUT/before.raw" || check_abort "no recording of the monitor"
PULSE_SERVER=$RESTART_DOOR QUELLET_AUDIO_TRACE=1 program_start quellet
pid=$PROGRAM_PID
window=$(program_wait_window "$pid" 10) || check_abort "no window within 10 s"
sleep 1.2

rm -f "$RIG_DIR/door"
rig_kill_server
# No server: the window answers. Tab three times reaches octave 4; Space chooses it.
sleep 0.3
program_keys "$window" Tab Tab Tab space || check_fail "xdotool: octave 4 while no server runs"
sleep 0.3
proc_alive "$pid" || check_abort "the program ended with the server"
restart_behind_door "$OUT/after.raw" || check_abort "no new server or no recording on it"
echo "stream back on the new server $(restart_wait_stream) ms after it answered"
sleep 1.5

t0=$(now_us)
program_close "$window" || check_fail "close request not delivered"
if proc_wait_exit "$pid" 5; then
    echo "the program ended $((($(now_us) - t0) / 1000)) ms after the close request, exit code $PROC_RC"
    [ "$PROC_RC" = 0 ] || check_fail "exit code $PROC_RC after the close request"
else
    check_fail "the program still runs 5 s after the close request"
fi
sleep 0.3
rig_record_stop

check() { "$HARNESS_PY" "$HARNESS_DIR/continuity_check.py" "$@" || check_fail "${1##*/}: not continuous"; }
check "$OUT/before.raw" 48000 "$C5" "$LEVEL" --end cut
check "$OUT/after.raw" 48000 "$C4" "$LEVEL"
restart_expect_back "$OUT/after.raw"
echo "standard error:"
cat "$OUT/quellet.stderr"
# The killed server may report an underflow as it dies, as in the restart rows.
check_audio_trace "$OUT/quellet.stderr" 2 --underflows any
check_finish
