#!/bin/bash
# Faults that only a PipeWire server has: one of its three processes fails while the others
# go on. PipeWire reports none of them to the client (no error, no callback): the stream just
# stops asking for data. Each case plays a tone, applies the fault mid-tone and requires
#   - the mixer to idle (CPU time from /proc over 1 s),
#   - the close to complete: audioShutdown within 1 s, exit status 0;
# and then starts the driver once more with the fault still in place, which must end in the
# fatal message (once), the fallback rate 44100 and exit status 0, within the start's own
# bounds (no hang).
#
#   pipewire_fault_test.sh CASE DRIVER
#
#   graph_killed            the pipewire daemon is killed; pipewire-pulse stays and keeps
#                           accepting connections, but refuses every client without its graph
#   graph_frozen            the pipewire daemon is stopped (SIGSTOP); pipewire-pulse answers
#                           what it can answer itself (timing), a drain never completes, and a
#                           new connection waits for the graph forever
#   session_manager_killed  WirePlumber is killed: its links go, the stream stalls unlinked;
#                           a new stream is never linked and never becomes ready
set -u
case_name=$1 driver=$2
here=$(cd "$(dirname "$0")" && pwd)
export RIG_SERVER=pipewire
source "$here/../rig/pulse_rig.sh"
source "$here/driver_lib.sh"

case $case_name in
graph_killed) fault=rig_kill_graph ;;
graph_frozen) fault=rig_freeze_graph ;;
session_manager_killed) fault=rig_kill_session_manager ;;
*) fail "unknown case $case_name" ;;
esac

rig_start_pulse 48000 || fail "no test server"
start_driver --play 2000

sleep 0.5
"$fault"
a=$(cpu_ticks "$dpid")
sleep 1
b=$(cpu_ticks "$dpid")
used=$(((b - a) * 1000 / hz))
echo "driver CPU: $used ms in 1 s after the fault"
if [ "$case_name" = session_manager_killed ]; then
    # The stream as the server now sees it: no sink (index 2^32-1), corked.
    timeout 5 pactl list sink-inputs | grep -E "^[[:space:]]*(Sink|Corked):" | sed 's/^[[:space:]]*/stream: /'
fi
finish_driver
ms=$(sed -n 's/^shutdownMs=//p' "$out")
[ -n "$ms" ] || fail "no shutdown time"
[ "$ms" -lt 1000 ] || fail "audioShutdown took $ms ms"
[ "$used" -le 200 ] || fail "the driver keeps the processor busy after the fault"

echo "--- a new start with the fault in place"
out=$RIG_DIR/restart.out
start=$(date +%s%N)
timeout 15 "$driver" --play 100 >"$out" 2>&1
status=$?
echo "gave up after $((($(date +%s%N) - start) / 1000000)) ms"
cat "$out"
[ "$status" -ne 124 ] || fail "the start hung (killed by timeout)"
[ "$status" -eq 0 ] || fail "driver exit status $status"
expect_open_failure "$out"
echo "PASS"
