#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The real program in a desktop session of its own (x11 or wayland) with a screen reader's
# accessibility bus: what the bus announces, a change made through it, and the focus as the
# screen shows it step by step (screen_check.py); then the desktop's close request.
#
#   screen_test.sh SESSION QUELLET
SESSION=$1
QUELLET=$2
# shellcheck source=desktop_lib.sh
. "$(dirname "$0")/desktop_lib.sh"

desktop_start_session
desktop_start_a11y_bus
# The program needs a sound server to start; nothing here listens to it.
rig_start_server 48000 || check_abort "no sound server"
desktop_start_program quellet QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
pid=$DESKTOP_PID
session wait "$pid" 10 >/dev/null || check_abort "no window within 10 s"
# On Wayland keys typed at once after the window shows can miss it.
sleep 1
"$HARNESS_PY" "$DESKTOP_HERE/screen_check.py" "$pid" "$DESKTOP_OUT" ||
    check_fail "what the screen reader or the screen shows"
session close "$pid" 5 >/dev/null || check_fail "the window did not go after the close request"
if proc_wait_exit "$pid" 5; then
    [ "$PROC_RC" = 0 ] || check_fail "exit status $PROC_RC after the close request"
else
    check_fail "the program still runs 5 s after the close request"
fi
check_finish
