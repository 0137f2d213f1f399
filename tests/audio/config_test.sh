#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The stream on the configurations of real desktops, one row a run, on a private server of its
# own (RIG_SERVER: pulseaudio or pipewire). Each row records the monitor of the sink that plays
# and checks that the tone is continuous from its first sound to the close: bit for bit against
# quellet-render where nothing converts (pcm_check.py), otherwise one unbroken stretch at the
# right pitch and level without a click (continuity_check.py).
#
#   config_test.sh ROW DRIVER RENDER_TOOL     (DRIVER: any build of audio_driver)
#
#   latency:MS       PULSE_LATENCY_MSEC=MS in the driver's environment (libpulse then asks for
#                    that latency, and the server grants a buffer of its own choosing)
#   pwlatency:Q/R    PIPEWIRE_LATENCY=Q/R in the driver's environment (PipeWire only)
#   quantum_start:N  the graph forced to a quantum of N frames before the tone (PipeWire only)
#   quantum:N        the same mid-tone, and
#   force_rate:R     the graph forced to R Hz mid-tone (PipeWire only): the graph loses or
#                    repeats a few frames as it changes, once; continuous before and after
#   float32          a stereo float32 sink at 48000 Hz, the format most hardware runs at
#                    (bit for bit on PulseAudio; PipeWire's channel mixer converts)
#   switch:R         the default sink switched mid-tone to another sink at R Hz
#   suspend[:MS]     the playing sink suspended for 0.5 s mid-tone and resumed; with MS, under
#                    PULSE_LATENCY_MSEC=MS (the level then measured by the mixer)
#   removed          the playing sink removed mid-tone; the tone goes on on the one left
#   restart          the server killed mid-tone and a new one started on the same socket: the
#                    tone is back within 1 s of the new server answering, from silence, at the
#                    same pitch and level; no growth of descriptors or threads
#   rate:R           a sink at R Hz, outside 8000..384000: the rate counts as unreadable, the
#                    stream runs at 44100 Hz and the server converts
#   user             the driver as an ordinary user (nobody) with PULSE_LATENCY_MSEC=60: plays
#                    bit for bit; reports the mixer's scheduling (normal for such a user)
row=$1 driver=$2 render=$3
driver_build=$driver
# shellcheck source=driver_lib.sh
. "$(dirname "$0")/driver_lib.sh"
# shellcheck source=restart_lib.sh
. "$here/restart_lib.sh"
export QUELLET_AUDIO_TRACE=1
# For a sanitizer build of the driver (the restart row runs under ThreadSanitizer too).
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:suppressions=$here/tsan.supp"
kind=${row%%:*}
arg=${row#*:}
PLAY_MS=2500
C5=523.2511
LEVEL=-9.63  # 33 % of full scale
rate=48000
[ "$kind" = rate ] && rate=$arg

pipewire_only() {
    [ "${RIG_SERVER:-pulseaudio}" = pipewire ] || check_abort "row $row needs RIG_SERVER=pipewire"
}

# A second recorder beside the rig's, on MONITOR at R Hz into FILE; its pid in SECOND_PID.
# Both stay on their monitors when the default sink changes only while the default source is
# no monitor (the servers otherwise move every recorder along with the default sink's
# monitor): a silent source is made the default first.
SECOND_PID=
second__stop() { [ -n "$SECOND_PID" ] && proc_end "$SECOND_PID" INT; SECOND_PID=; }
record_second() {
    if timeout 5 pactl load-module module-null-source source_name=rig_quiet >/dev/null; then
        timeout 5 pactl set-default-source rig_quiet || return 1
    else
        # PipeWire has no null source: the monitor of a sink nothing plays to, chosen outright.
        rig_add_sink rig_quiet 48000 s16le 1 && timeout 5 pactl set-default-source rig_quiet.monitor ||
            return 1
    fi
    local pid=$RIG_RECORD_PID file=$RIG_RECORD_FILE monitor=$RIG_MONITOR r=$RIG_RATE ok=0
    RIG_RECORD_PID='' RIG_MONITOR=$2 RIG_RATE=$3
    rig_record_start "$1" || ok=1
    SECOND_PID=$RIG_RECORD_PID
    harness_at_exit second__stop
    RIG_RECORD_PID=$pid RIG_RECORD_FILE=$file RIG_MONITOR=$monitor RIG_RATE=$r
    return $ok
}

# The mixer's scheduling policy and priority, from /proc (policy 0 normal, 1 FIFO, 2 RR).
mixer_policy() {
    local task stat fields best=
    for task in /proc/"$dpid"/task/*; do
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        read -ra fields <<<"${stat##*) }"
        # After the name: priority is field 18, nice 19, rt_priority 40, policy 41.
        [ "${fields[38]}" != 0 ] && best="policy=${fields[38]} rt_priority=${fields[37]}"
    done
    echo "${best:-policy=0}"
}

continuity() { "$HARNESS_PY" "$here/continuity_check.py" "$@" || check_fail "${*: -1}: not continuous"; }
bit_exact() {
    "$HARNESS_PY" "$here/pcm_check.py" "$render" "$1" "$2" || check_fail "capture differs"
}

rig_start_server "$rate" || check_abort "no test server"
capture=$RIG_DIR/capture.raw
# What the driver runs under: the row's variables (driver_env) and commands (runner).
driver_env=()
runner=()
check=bit_exact
changes=1
underflow_ok=
# A quantum the graph may drop a cycle of (silence for a cycle, then on): 0 for none.
graph_drops=0

# With PULSE_LATENCY_MSEC at 20 or less PipeWire runs its graph in cycles of 256 frames, and on
# a busy machine drops one now and then (silence for a cycle, no underflow on our side): seen
# once every 155 ms on two processors that a busy host took for 10 ms in every 160 ms.
short_graph_cycles() { [ "${RIG_SERVER:-pulseaudio}" = pipewire ] && [ "$1" -le 20 ]; }

case $kind in
latency)
    driver_env=(PULSE_LATENCY_MSEC="$arg")
    # With a buffer this short PipeWire's protocol server now and then scales one sample at a
    # block's edge by about 1.0017 (10-17 in 10000; no frame lost or repeated), more often on a
    # slow machine: continuity, pitch and level are checked there, not the bits.
    if short_graph_cycles "$arg"; then
        check=resampled
        graph_drops=256
    fi
    ;;
pwlatency) pipewire_only; driver_env=(PIPEWIRE_LATENCY="$arg") ;;
quantum | force_rate) pipewire_only ;;
quantum_start)
    pipewire_only
    timeout 5 pw-metadata -n settings 0 clock.force-quantum "$arg" >/dev/null ||
        check_abort "pw-metadata: cannot force the quantum"
    # At 64 frames (1.3 ms a cycle) the graph itself now and then drops one cycle of the
    # stream, silence in place of a quantum with no underflow on our side: measured alone on
    # an idle machine, in about one run of six. Continuity is checked, with up to two of
    # those, not the bits.
    if [ "$arg" -le 64 ]; then
        check=reconfigured
        changes=2
        graph_drops=$arg
    fi
    ;;
suspend)
    if [ "$arg" != suspend ]; then
        driver_env=(PULSE_LATENCY_MSEC="$arg")
        short_graph_cycles "$arg" && graph_drops=256
    fi
    ;;
float32)
    rig_add_sink float_sink 48000 float32le 2 || check_abort "no float sink"
    timeout 5 pactl set-default-sink float_sink || check_abort "cannot make it the default"
    RIG_MONITOR=float_sink.monitor
    # PipeWire's channel mixer (mono to stereo, and back for the recorder) is not transparent,
    # and its mix of two equal channels into the recorder's mono is 3 dB up.
    if [ "${RIG_SERVER:-pulseaudio}" = pipewire ]; then
        check=resampled
        LEVEL=-6.62
    fi
    ;;
switch)
    rig_add_sink other_sink "$arg" s16le 1 || check_abort "no second sink"
    record_second "$RIG_DIR/other.raw" other_sink.monitor "$arg" || check_abort "no recording"
    ;;
removed)
    # The tone starts on a second sink, the one removed later; rig_sink stays.
    rig_add_sink doomed_sink 48000 s16le 1 || check_abort "no second sink"
    doomed=$RIG_ADDED_MODULE
    timeout 5 pactl set-default-sink doomed_sink || check_abort "cannot make it the default"
    record_second "$RIG_DIR/other.raw" "$RIG_MONITOR" 48000 || check_abort "no recording"
    RIG_MONITOR=doomed_sink.monitor
    ;;
restart)
    restart_door_open
    driver_env=(PULSE_SERVER="$RESTART_DOOR")
    # The killed server may report an underflow as it dies.
    underflow_ok=1
    PLAY_MS=4000
    ;;
user)
    # The rig runs as root; an ordinary user needs a way into its directory and socket.
    chmod 755 "$RIG_DIR"
    chmod 666 "$RIG_DIR/native"
    runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    driver_env=(PULSE_LATENCY_MSEC=60)
    ;;
rate) check=resampled ;;
*) check_abort "unknown row '$row'" ;;
esac

if [ "${#driver_env[@]}" -gt 0 ] || [ "${#runner[@]}" -gt 0 ]; then
    { printf '#!/bin/bash\nexec'; printf ' %q' "${runner[@]}" env "${driver_env[@]}" "$driver"
      printf ' "$@"\n'; } >"$RIG_DIR/driver-run"
    chmod 755 "$RIG_DIR/driver-run"
    driver=$RIG_DIR/driver-run
fi
# The server's CPU while the tone plays, for the figures (every process of it).
server_cpu() { local p t=0; for p in "${RIG_SERVER_PIDS[@]}"; do t=$((t + $(proc_cpu_ms "$p"))); done; echo "$t"; }
rig_record_start "$capture" || check_abort "no recording"
started=$(now_us)
cpu0=$(server_cpu)
driver_start --play "$PLAY_MS"
sleep 1

case $kind in
quantum)
    timeout 5 pw-metadata -n settings 0 clock.force-quantum "$arg" >/dev/null ||
        check_fail "pw-metadata: cannot force the quantum"
    check=reconfigured
    # A quantum of two blocks or more takes more than the two blocks queued at the change: one
    # quantum of silence (an underflow, two edges) until the server grants a larger buffer,
    # which the pacing then keeps.
    if [ "$arg" -ge $((2 * 4096 * RIG_RATE / 48000)) ]; then
        changes=2
        underflow_ok=1
    fi
    # A graph cycle of 1.3 or 5.3 ms: on a slow machine the graph itself drops a cycle or two
    # of the stream after the change (silence in place of a quantum, seen in a chroot), and
    # the server may report that as an underflow: reported, not counted.
    if [ "$arg" -le 256 ]; then
        changes=3
        underflow_ok=1
        graph_drops=$arg
    fi
    ;;
force_rate)
    timeout 5 pw-metadata -n settings 0 clock.force-rate "$arg" >/dev/null ||
        check_fail "pw-metadata: cannot force the rate"
    check=reconfigured
    ;;
switch)
    timeout 5 pactl set-default-sink other_sink || check_fail "cannot switch the default sink"
    check=moved
    ;;
suspend)
    # A suspended monitor delivers nothing, and PipeWire's recorder stays unlinked after it:
    # the sound after the resume is recorded anew.
    rig_record_stop
    # PulseAudio may report an underflow as it suspends the sink (what it had taken of the
    # stream is dropped): the server's, at that moment; reported, not counted.
    underflow_ok=1
    echo "suspended at $((($(now_us) - started) / 1000)) ms"
    timeout 5 pactl suspend-sink "$RIG_SINK" 1 || check_fail "cannot suspend the sink"
    sleep 0.5
    timeout 5 pactl suspend-sink "$RIG_SINK" 0 || check_fail "cannot resume the sink"
    echo "resumed at $((($(now_us) - started) / 1000)) ms"
    rig_record_start "$RIG_DIR/after.raw" || check_abort "no recording after the resume"
    check=resumed
    ;;
removed)
    timeout 5 pactl unload-module "$doomed" || check_fail "cannot remove the sink"
    check=moved
    ;;
restart)
    restart_behind_door "$RIG_DIR/after.raw" || check_abort "no new server or no recording on it"
    echo "stream back on the new server $(restart_wait_stream) ms after it answered"
    check=restarted
    ;;
user)
    echo "mixer scheduling as $(stat -c %U "/proc/$dpid"): $(mixer_policy)"
    ;;
esac

driver_finish
[ "$kind" != restart ] &&
    awk -v ms="$(($(server_cpu) - cpu0))" -v us="$(($(now_us) - started))" \
        'BEGIN { printf "server CPU %.2f s per minute of tone\n", ms / 1000 * 60e6 / us }'
if grep -q "^audio: underflow" "$out"; then
    if [ -n "$underflow_ok" ]; then echo "underflows: $(grep -c "^audio: underflow" "$out")"
    else check_fail "the stream underflowed"; fi
fi
sleep 0.3
rig_record_stop
second__stop

case $check in
bit_exact)
    bit_exact "$RIG_RATE" "$capture"
    ;;
resampled)
    [ "$kind" = rate ] && { grep -qx "sampleRate=44100" "$out" || check_fail "expected the stream at 44100 Hz"; }
    continuity "$capture" "$RIG_RATE" "$C5" "$LEVEL" --graph-drops "$graph_drops"
    ;;
moved)
    # The tone leaves the first sink at full level and goes on on the second.
    continuity "$capture" "$RIG_RATE" "$C5" "$LEVEL" --end cut
    if [ "$kind" = switch ]; then
        continuity "$RIG_DIR/other.raw" "$arg" "$C5" "$LEVEL" --start cut
    else
        # Moved by the server (cut in at full level) or, where it drops the stream instead,
        # reopened by the program (from silence): either is continuous from there on.
        start="cut"
        grep -q "^audio: reconnected" "$out" && start="smooth"
        continuity "$RIG_DIR/other.raw" 48000 "$C5" "$LEVEL" --start "$start"
    fi
    ;;
reconfigured)
    continuity "$capture" "$RIG_RATE" "$C5" "$LEVEL" --events "$changes" --graph-drops "$graph_drops"
    ;;
resumed)
    continuity "$capture" "$RIG_RATE" "$C5" "$LEVEL" --end cut --graph-drops "$graph_drops"
    continuity "$RIG_DIR/after.raw" "$RIG_RATE" "$C5" "$LEVEL" --start cut --graph-drops "$graph_drops"
    ;;
restarted)
    grep -q "^audio: reconnected" "$out" || check_fail "no reconnect"
    # Before the start and after the close; ThreadSanitizer adds a thread of its own meanwhile.
    resources=$(grep '^fds=' "$out")
    [ "${driver_build##*/}" = audio_driver ] || resources=$(awk '{ print $1 }' <<<"$resources")
    if [ "$(wc -l <<<"$resources")" != 2 ] || [ "$(sort -u <<<"$resources" | wc -l)" != 1 ]; then
        check_fail "descriptors or threads grew: $(tr '\n' ' ' <<<"$resources")"
    fi
    continuity "$capture" "$RIG_RATE" "$C5" "$LEVEL" --end cut
    continuity "$RIG_DIR/after.raw" "$RIG_RATE" "$C5" "$LEVEL"
    restart_expect_back "$RIG_DIR/after.raw"
    ;;
esac
check_finish
