# Shared by the fault tests: running the audio driver and reading what it did. Source it after
# the rig; it expects $driver and $RIG_DIR.

fail() { echo "FAIL: $*"; exit 1; }

# Seconds of CPU (user + system) that process PID has used, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null; }
hz=$(getconf CLK_TCK)

expect_open_failure() {
    local out=$1
    grep -qx "Fatal error: Couldn't open audio output device!" "$out" ||
        fail "no fatal message on stderr"
    [ "$(grep -c "Fatal error" "$out")" -eq 1 ] || fail "the message must come once"
    grep -qx "sampleRate=44100" "$out" || fail "expected the fallback rate 44100"
    grep -qx "started=0" "$out" || fail "audioInit must report the failure"
}

# Runs the driver in the background with its output in $out; sets pid.
start_driver() {
    out=$RIG_DIR/driver.out
    timeout 30 "$driver" "$@" >"$out" 2>&1 &
    pid=$!
    local i
    # Up to 15 s: a sanitizer build on a loaded machine can take seconds to come up.
    for ((i = 0; i < 300; i++)); do
        grep -q "^started=" "$out" && break
        sleep 0.05
    done
    grep -qx "started=1" "$out" || { cat "$out"; fail "the stream did not start"; }
    # timeout's child is the driver.
    dpid=$(pgrep -P "$pid" | head -n 1)
    [ -n "$dpid" ] || fail "driver process not found"
}

finish_driver() {
    wait "$pid"
    local status=$?
    cat "$out"
    [ "$status" -ne 124 ] || fail "the driver hung (killed by timeout)"
    [ "$status" -eq 0 ] || fail "driver exit status $status"
}
