#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# Faults that only a PipeWire server has: one of its three processes fails while the others
# go on. PipeWire reports none of them to the client (no error, no callback): the stream just
# stops asking for data. Each case plays a tone, applies the fault mid-tone and requires
#   - the mixer to idle (CPU time from /proc over 1 s),
#   - the close to complete: audioShutdown within 1 s, exit status 0;
# and then starts the driver once more with the fault still in place, which must end in the
# fatal message (once), the fallback rate 44100 and exit status 0, within the start's own
# bounds (no hang).
#
#   pipewire_server_fault_test.sh CASE DRIVER
#
#   graph_killed            the pipewire daemon is killed; pipewire-pulse stays and keeps
#                           accepting connections, but refuses every client without its graph
#   graph_frozen            the pipewire daemon is stopped (SIGSTOP); pipewire-pulse answers
#                           what it can answer itself (timing), a drain never completes, and a
#                           new connection waits for the graph forever
#   session_manager_killed  WirePlumber is killed: its links go, the stream stalls unlinked;
#                           a new stream is never linked and never becomes ready
case_name=$1 driver=$2
export RIG_SERVER=pipewire
# shellcheck source=driver_lib.sh
. "$(dirname "$0")/driver_lib.sh"

case $case_name in
graph_killed) fault=rig_kill_graph ;;
graph_frozen) fault=rig_freeze_graph ;;
session_manager_killed) fault=rig_kill_session_manager ;;
*) check_abort "unknown case $case_name" ;;
esac

rig_start_server 48000 || check_abort "no test server"
driver_start --play 2000

sleep 0.5
"$fault"
used=$(proc_cpu_during "$dpid" 1)
echo "driver CPU: $used ms in 1 s after the fault"
if [ "$case_name" = session_manager_killed ]; then
    # The stream as the server now sees it: no sink (index 2^32-1), corked.
    timeout 5 pactl list sink-inputs | grep -E "^[[:space:]]*(Sink|Corked):" | sed 's/^[[:space:]]*/stream: /'
fi
driver_finish
expect_quick_shutdown "after the fault"
[ "$used" -le 200 ] || check_fail "the driver keeps the processor busy after the fault"

echo "--- a new start with the fault in place"
start=$(now_us)
driver_run "$RIG_DIR/restart.out" 15 --play 100
echo "gave up after $((($(now_us) - start) / 1000)) ms"
cat "$out"
expect_open_failure "$out"
check_finish
