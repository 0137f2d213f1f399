#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# server_loss_test.sh: the sound server dies while the program plays. The program neither
# spins nor stops answering: the window still takes keys, and a close request ends it with
# status 0.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_lib.sh
. "$here/wine_lib.sh"

display_start_x || check_abort "no X server"
rig_start_server 48000 || check_abort "no sound server"
wl_start_app
wl_wait_window "$caption" 20 >/dev/null || check_abort "no window within 20 s"
sleep 1
rig_kill_server
sleep 1
# The Windows process is the one running quellet.exe; its CPU time over 2 s.
pid=$(pgrep -f -- "$QUELLET_EXE" | head -n 1)
used=$(proc_cpu_during "$pid" 2)
echo "CPU after the server died: $used ms in 2 s"
[ "$used" -lt 1000 ] || check_fail "the program spins without its server ($used ms in 2 s)"

wl_keys Tab space
sleep 0.5
state=$(wl_probe state "$caption" | sort | tr '\n' ';')
echo "controls: $state"
[[ "$state" == *"focus 500;"*"pressed 500;"* ]] || check_fail "the window no longer takes keys"

wl_close_request
check_finish
