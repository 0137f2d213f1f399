# shellcheck shell=bash
# display.sh: a private X server for the window tests. Sourced by harness.sh.
#
#   display_start_x          start Xvfb (1024x768x24, no TCP, no reset when the last client
#                            goes) on a display it picks free itself, wait up to 10 s until it
#                            has one, export DISPLAY. Returns non-zero with a message on
#                            stderr (the end of Xvfb's log) when it does not come up.
#   display_unused_x         print a display number that no X server on this machine uses:
#                            for "no display" cases
#   display_stop             end the server; safe to call twice and when none was started.
#                            Registered with harness_at_exit.
#
# Variables: DISPLAY_PID (Xvfb), DISPLAY_LOG (its log, kept while it runs).
#
# Other displays (a headless Wayland compositor, say) belong here too, as display_start_NAME
# with the same contract: export what clients need, return non-zero with a message.

DISPLAY_PID=
DISPLAY_LOG=
DISPLAY__DIR=

display_start_x() {
    local i display=
    display_stop
    DISPLAY__DIR=$(mktemp -d "${TMPDIR:-/tmp}/quellet-display.XXXXXX") || return 1
    DISPLAY_LOG=$DISPLAY__DIR/xvfb.log
    : >"$DISPLAY__DIR/display"
    # The server writes the number of the display it chose to the descriptor.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$DISPLAY__DIR/display" \
        >"$DISPLAY_LOG" 2>&1 </dev/null &
    DISPLAY_PID=$!
    disown "$DISPLAY_PID"
    for ((i = 0; i < 200; i++)); do
        display=$(head -n 1 "$DISPLAY__DIR/display")
        [ -n "$display" ] && break
        proc_alive "$DISPLAY_PID" || break
        sleep 0.05
    done
    if [ -z "$display" ]; then
        echo "display: Xvfb did not start: $(tail -n 3 "$DISPLAY_LOG")" >&2
        display_stop
        return 1
    fi
    export DISPLAY=":$display"
}

display_unused_x() {
    local display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    echo "$display"
}

display_stop() {
    if [ -n "$DISPLAY_PID" ]; then
        proc_end "$DISPLAY_PID" TERM
        DISPLAY_PID=
    fi
    if [ -n "$DISPLAY__DIR" ]; then
        rm -rf "$DISPLAY__DIR"
        DISPLAY__DIR=
    fi
    return 0
}

harness_at_exit display_stop
