#!/usr/bin/env bash
# server_loss_test.sh: the sound server dies while the program plays. The program neither
# spins nor stops answering: the window still takes keys, and a close request ends it with
# status 0.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_lib.sh"

wl_start_x || exit 1
rig_start_pulse 48000 || exit 1
wl_start_app
wl_wait_window "$caption" 20 >/dev/null || exit 1
sleep 1
rig_kill_pulse
sleep 1
# The Windows process is the one running quellet.exe; its CPU time over 2 s, in clock ticks.
pid=$(pgrep -f -- "$QUELLET_EXE" | head -n 1)
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0; }
hz=$(getconf CLK_TCK)
t0=$(ticks)
sleep 2
used=$(($(ticks) - t0))
echo "CPU after the server died: $used of $((2 * hz)) ticks in 2 s"
[ "$used" -lt "$hz" ] || fail "the program spins without its server ($used ticks in 2 s)"

wl_keys Tab space
sleep 0.5
state=$(wl_probe state "$caption" | sort | tr '\n' ';')
echo "controls: $state"
[[ "$state" == *"focus 500;"*"pressed 500;"* ]] || fail "the window no longer takes keys"

wl_close_request
[ "$failures" = 0 ]
