# shellcheck shell=bash source-path=SCRIPTDIR disable=SC2034,SC2154  # out, pid, dpid: for the tests; driver: from them
# driver_lib.sh: the audio tests on the harness (tests/harness/harness.sh), with the audio
# driver. Source it from bash after setting driver (the audio_driver build to run).
#
#   driver_run OUT S ARGS...    run the driver with ARGS in the foreground for at most S
#                               seconds, output in OUT (out=OUT); a hang or an exit status
#                               other than 0 is a failure
#   driver_start ARGS...        run it in the background (output in $out, in the rig's
#                               directory) and wait until the stream has started: dpid=the
#                               driver's pid; a stream that does not start ends the test
#   driver_finish               wait for the background driver, show its output, check that
#                               it neither hung nor failed
#   expect_quick_shutdown [WHAT]
#                               audioShutdown took under 1 s (its shutdownMs in $out);
#                               WHAT ends the failure's text
#   expect_open_failure OUT     the failed start as OUT tells it: the fatal message once, the
#                               fallback rate 44100, audioInit's failure

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../harness/harness.sh
. "$here/../harness/harness.sh"
out=
pid=
dpid=

driver__check_status() {
    if [ "$1" -eq 124 ]; then
        check_fail "the driver hung (killed by timeout)"
    elif [ "$1" -ne 0 ]; then
        check_fail "driver exit status $1"
    fi
}

driver_run() {
    local limit=$2
    out=$1
    shift 2
    timeout "$limit" "$driver" "$@" >"$out" 2>&1
    driver__check_status $?
}

expect_open_failure() {
    local out=$1
    grep -qx "Fatal error: Couldn't open audio output device!" "$out" ||
        check_fail "no fatal message on stderr"
    [ "$(grep -c "Fatal error" "$out")" -eq 1 ] || check_fail "the message must come once"
    grep -qx "sampleRate=44100" "$out" || check_fail "expected the fallback rate 44100"
    grep -qx "started=0" "$out" || check_fail "audioInit must report the failure"
}

expect_quick_shutdown() {
    local ms
    ms=$(sed -n 's/^shutdownMs=//p' "$out")
    if [ -z "$ms" ]; then
        check_fail "no shutdown time"
    elif [ "$ms" -ge 1000 ]; then
        check_fail "audioShutdown took $ms ms${1:+ $1}"
    fi
}

driver_start() {
    local i
    out=$RIG_DIR/driver.out
    timeout 30 "$driver" "$@" >"$out" 2>&1 &
    pid=$!
    # Up to 15 s: a sanitizer build on a loaded machine can take seconds to come up.
    for ((i = 0; i < 300; i++)); do
        grep -q "^started=" "$out" && break
        sleep 0.05
    done
    grep -qx "started=1" "$out" || { cat "$out"; check_abort "the stream did not start"; }
    # timeout's child is the driver.
    dpid=$(pgrep -P "$pid" | head -n 1)
    [ -n "$dpid" ] || check_abort "driver process not found"
}

driver_finish() {
    wait "$pid"
    local status=$?
    cat "$out"
    driver__check_status "$status"
}
