# shellcheck shell=bash disable=SC2034  # RESTART_*: for the tests
# restart_lib.sh: the sound server restarted under a playing client, on the harness's rig
# (tests/harness/rig.sh). Source it after the harness.
#
# The client reaches the server through a door of its own, a link to the rig's socket: shut
# while the new server starts and its recorder comes up, opened as "the new server answers".
# So the client sees one socket path throughout, and the time to the tone's return counts from
# a known moment, whatever the recorder's start takes.
#
#   restart_door_open        make the door (once the rig runs); RESTART_DOOR is the value of
#                            PULSE_SERVER that reaches the server through it
#   restart_behind_door FILE shut the door, restart the server (rig_restart_server), record the
#                            new server's monitor into FILE, open the door; RESTART_FLOWING
#                            and RESTART_ANSWERED: when the recorder flowed and the door opened
#                            (now_us). Non-zero when the new server or its recorder fails.
#   restart_wait_stream      wait up to 2 s for a stream on the new server; print how long after
#                            the door opened it came
#   restart_back_ms FILE     print the ms from the door's opening to the first sound in FILE
#                            (the recorder's frame 0 came when it began to flow, within its
#                            latency), or "none"

RESTART_DOOR=
RESTART_FLOWING=
RESTART_ANSWERED=

restart_door_open() {
    ln -sfn native "$RIG_DIR/door"
    RESTART_DOOR="unix:$RIG_DIR/door"
}

restart_behind_door() {
    rm -f "$RIG_DIR/door"
    rig_restart_server || return 1
    rig_record_start "$1" || return 1
    RESTART_FLOWING=$(now_us)
    restart_door_open
    RESTART_ANSWERED=$(now_us)
}

restart_wait_stream() {
    local i
    for ((i = 0; i < 100; i++)); do
        timeout 2 pactl list short sink-inputs | grep -q . && break
        sleep 0.02
    done
    echo "$((($(now_us) - RESTART_ANSWERED) / 1000))"
}

restart_back_ms() {
    "$HARNESS_PY" - "$HARNESS_DIR" "$1" "$RIG_RATE" "$RESTART_FLOWING" "$RESTART_ANSWERED" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from capture import load, onset
o = onset(load(sys.argv[2]))
rate, flowing, answered = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
print("none" if o is None else "%.0f" % ((flowing - answered) / 1000 + o * 1000 / rate))
PY
}

# Fails the test unless the tone in FILE came back within 1 s of the door's opening.
restart_expect_back() {
    local back
    back=$(restart_back_ms "$1")
    echo "tone back $back ms after the new server answered"
    if [ "$back" = none ] || [ "$back" -gt 1000 ]; then
        check_fail "the tone was not back within 1 s of the new server answering"
    fi
}
