# shellcheck shell=bash disable=SC2034  # DISPLAY_SESSION is read by the tests
# display.sh: a private X server or Wayland compositor for the window tests. Sourced by
# harness.sh.
#
#   display_start_x          start Xvfb (1024x768x24, no TCP, no reset when the last client
#                            goes) on a display it picks free itself, wait up to 10 s until it
#                            has one, export DISPLAY. Returns non-zero with a message on
#                            stderr (the end of Xvfb's log) when it does not come up.
#   display_unused_x         print a display number that no X server on this machine uses:
#                            for "no display" cases
#   display_start_wayland    start sway headless (one 1024x768 output, software rendering,
#                            no XWayland, no borders) and wait up to 10 s for its sockets.
#                            sway refuses to run as root: as root it runs as nobody, with a
#                            runtime directory of nobody's; root clients reach its socket by
#                            its full path. Exports WAYLAND_DISPLAY (that path), SWAYSOCK (for
#                            swaymsg) and QT_QPA_PLATFORM=wayland, unsets DISPLAY. Returns
#                            non-zero with the end of sway's log when it does not come up.
#                            With wtype installed, a keyboard stays in the seat meanwhile (an
#                            idle wtype): without one, the focused window is left inactive
#                            whenever a wtype process ends, and a new one loses its first keys.
#   display_stop             end the server; safe to call twice and when none was started.
#                            Registered with harness_at_exit.
#
# Variables: DISPLAY_SESSION (x11 or wayland), DISPLAY_PID (Xvfb or sway), DISPLAY_LOG (its
# log, kept while it runs).
#
# Other displays belong here too, as display_start_NAME with the same contract: export what
# clients need, return non-zero with a message.

DISPLAY_SESSION=
DISPLAY__KEYBOARD_PID=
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
    DISPLAY_SESSION=x11
}

display_start_wayland() {
    local i runtime socket='' ipc='' as_user=()
    display_stop
    command -v sway >/dev/null || { echo "display: sway is not installed" >&2; return 1; }
    DISPLAY__DIR=$(mktemp -d "${TMPDIR:-/tmp}/quellet-display.XXXXXX") || return 1
    DISPLAY_LOG=$DISPLAY__DIR/sway.log
    runtime=$DISPLAY__DIR/runtime
    mkdir -m 700 "$runtime"
    if [ "$(id -u)" = 0 ]; then
        chmod 755 "$DISPLAY__DIR"
        chown nobody:nogroup "$runtime"
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    cat >"$DISPLAY__DIR/sway.conf" <<'CONF'
xwayland disable
output HEADLESS-1 resolution 1024x768 position 0 0
default_border none
default_floating_border none
CONF
    chmod 644 "$DISPLAY__DIR/sway.conf"
    "${as_user[@]}" env -u DISPLAY -u WAYLAND_DISPLAY -u SWAYSOCK HOME="$runtime"         XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1         WLR_RENDERER=pixman sway -c "$DISPLAY__DIR/sway.conf" >"$DISPLAY_LOG" 2>&1 </dev/null &
    DISPLAY_PID=$!
    disown "$DISPLAY_PID"
    for ((i = 0; i < 200; i++)); do
        socket=$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' 2>/dev/null | head -n 1)
        ipc=$(find "$runtime" -maxdepth 1 -type s -name 'sway-ipc.*' 2>/dev/null | head -n 1)
        [ -n "$socket" ] && [ -n "$ipc" ] && break
        proc_alive "$DISPLAY_PID" || break
        sleep 0.05
    done
    if [ -z "$socket" ] || [ -z "$ipc" ]; then
        echo "display: sway did not start: $(tail -n 3 "$DISPLAY_LOG")" >&2
        display_stop
        return 1
    fi
    unset DISPLAY
    export WAYLAND_DISPLAY=$socket SWAYSOCK=$ipc QT_QPA_PLATFORM=wayland
    DISPLAY_SESSION=wayland
    if command -v wtype >/dev/null; then
        wtype -s 86400000 </dev/null >/dev/null 2>&1 &
        DISPLAY__KEYBOARD_PID=$!
        disown "$DISPLAY__KEYBOARD_PID"
    fi
}

display_unused_x() {
    local display=90
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
        display=$((display + 1))
    done
    echo "$display"
}

display_stop() {
    if [ -n "$DISPLAY__KEYBOARD_PID" ]; then
        proc_end "$DISPLAY__KEYBOARD_PID" TERM
        DISPLAY__KEYBOARD_PID=
    fi
    if [ -n "$DISPLAY_PID" ]; then
        proc_end "$DISPLAY_PID" TERM
        DISPLAY_PID=
    fi
    if [ -n "$DISPLAY__DIR" ]; then
        rm -rf "$DISPLAY__DIR"
        DISPLAY__DIR=
    fi
    DISPLAY_SESSION=
    return 0
}

harness_at_exit display_stop
