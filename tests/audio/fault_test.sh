#!/bin/bash
# Bad conditions: each must end with a clear message or a clean stop, exit status 0, no hang,
# no busy loop, nothing leaked.
#
#   fault_test.sh CASE DRIVER
#
#   no_server        no server at all: the fatal message, rate 44100, exit 0, no leak (ASan)
#   no_sink          a server without any sink: no rate to read, no stream to open; the same
#   frozen_at_start  a server that accepts the connection but never answers: the same, after
#                    the rate query's own bound
#   killed           the server dies mid-tone: the mixer idles (CPU time over 2 s is measured
#                    from /proc), the close still completes
#   frozen           the server stops (SIGSTOP) mid-tone: the close completes within 1 s
#   cycles           many starts and stops: no leak (ASan), no growth of descriptors or threads;
#                    audioShutdown before any start and twice at the end
#   threads          playing, closing and a killed server under ThreadSanitizer
set -u
case_name=$1 driver=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../rig/pulse_rig.sh"

source "$here/driver_lib.sh"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=66
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:suppressions=$here/tsan.supp"

case $case_name in
no_server)
    rig_no_server
    out=$RIG_NOSERVER_DIR/driver.out
    timeout 20 "$driver" --play 100 >"$out" 2>&1
    status=$?
    cat "$out"
    [ "$status" -eq 0 ] || fail "driver exit status $status"
    expect_open_failure "$out"
    ;;
no_sink)
    rig_start_pulse 48000 || fail "no test server"
    pactl unload-module module-null-sink || fail "cannot remove the sink"
    out=$RIG_DIR/driver.out
    timeout 20 "$driver" --play 100 >"$out" 2>&1
    status=$?
    cat "$out"
    [ "$status" -eq 0 ] || fail "driver exit status $status"
    expect_open_failure "$out"
    ;;
frozen_at_start)
    rig_start_pulse 48000 || fail "no test server"
    rig_freeze_pulse
    out=$RIG_DIR/driver.out
    start=$(date +%s%N)
    timeout 20 "$driver" --play 100 >"$out" 2>&1
    status=$?
    elapsed=$((($(date +%s%N) - start) / 1000000))
    rig_thaw_pulse
    cat "$out"
    echo "gave up after $elapsed ms"
    [ "$status" -eq 0 ] || fail "driver exit status $status"
    expect_open_failure "$out"
    ;;
killed)
    rig_start_pulse 48000 || fail "no test server"
    start_driver --play 4500
    sleep 0.5
    a=$(cpu_ticks "$dpid")
    sleep 1
    b=$(cpu_ticks "$dpid")
    rig_kill_pulse
    rig_pulse_alive && fail "the server is still there"
    sleep 0.2
    c=$(cpu_ticks "$dpid")
    sleep 2
    d=$(cpu_ticks "$dpid")
    echo "driver CPU: $(((b - a) * 1000 / hz)) ms in 1 s playing, $(((d - c) * 1000 / hz)) ms in 2 s with the server dead"
    finish_driver
    # A busy loop would take most of 2000 ms; a mixer that idles takes next to nothing.
    [ $(((d - c) * 1000 / hz)) -le 200 ] || fail "the driver keeps the processor busy without a server"
    ;;
frozen)
    rig_start_pulse 48000 || fail "no test server"
    start_driver --play 1500
    sleep 0.5
    rig_freeze_pulse
    c=$(cpu_ticks "$dpid")
    sleep 0.8
    d=$(cpu_ticks "$dpid")
    echo "driver CPU: $(((d - c) * 1000 / hz)) ms in 0.8 s with the server frozen"
    finish_driver
    rig_thaw_pulse
    ms=$(sed -n 's/^shutdownMs=//p' "$out")
    [ -n "$ms" ] || fail "no shutdown time"
    [ "$ms" -lt 1000 ] || fail "audioShutdown took $ms ms on a frozen server"
    [ $(((d - c) * 1000 / hz)) -le 200 ] || fail "the driver keeps the processor busy on a frozen server"
    ;;
cycles)
    rig_start_pulse 48000 || fail "no test server"
    out=$RIG_DIR/driver.out
    timeout 60 "$driver" --cycles 12 --play 30 --close-wait 0 --extra-shutdowns >"$out" 2>&1
    status=$?
    sort "$out" | uniq -c
    [ "$status" -eq 0 ] || fail "driver exit status $status"
    [ "$(grep -c "^started=1" "$out")" -eq 12 ] || fail "every cycle must start"
    first=$(grep "^fds=" "$out" | head -n 1)
    last=$(grep "^fds=" "$out" | tail -n 1)
    [ "$first" = "$last" ] || fail "resources grew: before '$first', after '$last'"
    ;;
threads)
    rig_start_pulse 44100 || fail "no test server"
    out=$RIG_DIR/driver.out
    timeout 60 "$driver" --cycles 2 --play 700 >"$out" 2>&1
    status=$?
    cat "$out"
    [ "$status" -eq 0 ] || fail "driver exit status $status"
    start_driver --play 2000
    sleep 0.7
    rig_kill_pulse
    finish_driver
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
echo "PASS"
