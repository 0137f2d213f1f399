#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# Bad conditions: each must end with a clear message or a clean stop, exit status 0, no hang,
# no busy loop, nothing leaked.
#
#   fault_test.sh CASE DRIVER
#
#   no_server        no server at all: the fatal message, rate 44100, exit 0, no leak (ASan)
#   no_sink          a server without any sink: no rate to read, no stream to open; the same
#   frozen_at_start  a server that accepts the connection but never answers: the same, after
#                    the rate query's own bound
#   killed           the server dies mid-tone: the mixer idles between its reconnect tries
#                    (at most one each 0.5 s; CPU time over 2 s is measured from /proc), the
#                    close still completes
#   frozen           the server stops (SIGSTOP) mid-tone: the close completes within 1 s
#   cycles           many starts and stops: no leak (ASan), no growth of descriptors or threads;
#                    audioShutdown before any start and twice at the end
#   threads          playing, closing and a killed server under ThreadSanitizer
case_name=$1 driver=$2
# shellcheck source=driver_lib.sh
. "$(dirname "$0")/driver_lib.sh"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:exitcode=66
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:suppressions=$here/tsan.supp"

case $case_name in
no_server)
    rig_no_server
    driver_run "$RIG_NOSERVER_DIR/driver.out" 20 --play 100
    cat "$out"
    expect_open_failure "$out"
    ;;
no_sink)
    rig_start_server 48000 || check_abort "no test server"
    pactl unload-module module-null-sink || check_abort "cannot remove the sink"
    driver_run "$RIG_DIR/driver.out" 20 --play 100
    cat "$out"
    expect_open_failure "$out"
    ;;
frozen_at_start)
    rig_start_server 48000 || check_abort "no test server"
    rig_freeze_server
    start=$(now_us)
    driver_run "$RIG_DIR/driver.out" 20 --play 100
    elapsed=$((($(now_us) - start) / 1000))
    rig_thaw_server
    cat "$out"
    echo "gave up after $elapsed ms"
    expect_open_failure "$out"
    ;;
killed)
    rig_start_server 48000 || check_abort "no test server"
    driver_start --play 4500
    sleep 0.5
    playing=$(proc_cpu_during "$dpid" 1)
    rig_kill_server
    rig_server_alive && check_fail "the server is still there"
    sleep 0.2
    dead=$(proc_cpu_during "$dpid" 2)
    echo "driver CPU: $playing ms in 1 s playing, $dead ms in 2 s with the server dead"
    driver_finish
    # A busy loop would take most of 2000 ms; a mixer that idles takes next to nothing.
    [ "$dead" -le 200 ] || check_fail "the driver keeps the processor busy without a server"
    ;;
frozen)
    rig_start_server 48000 || check_abort "no test server"
    driver_start --play 1500
    sleep 0.5
    rig_freeze_server
    used=$(proc_cpu_during "$dpid" 0.8)
    echo "driver CPU: $used ms in 0.8 s with the server frozen"
    driver_finish
    rig_thaw_server
    expect_quick_shutdown "on a frozen server"
    [ "$used" -le 200 ] || check_fail "the driver keeps the processor busy on a frozen server"
    ;;
cycles)
    rig_start_server 48000 || check_abort "no test server"
    driver_run "$RIG_DIR/driver.out" 60 --cycles 12 --play 30 --close-wait 0 --extra-shutdowns
    sort "$out" | uniq -c
    [ "$(grep -c "^started=1" "$out")" -eq 12 ] || check_fail "every cycle must start"
    first=$(grep "^fds=" "$out" | head -n 1)
    last=$(grep "^fds=" "$out" | tail -n 1)
    [ "$first" = "$last" ] || check_fail "resources grew: before '$first', after '$last'"
    ;;
threads)
    rig_start_server 44100 || check_abort "no test server"
    driver_run "$RIG_DIR/driver.out" 60 --cycles 2 --play 700
    cat "$out"
    driver_start --play 2000
    sleep 0.7
    rig_kill_server
    driver_finish
    ;;
*)
    check_abort "unknown case $case_name"
    ;;
esac
check_finish
