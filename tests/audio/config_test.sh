#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The stream on the configurations of real desktops, one row a run, on a private server of its
# own (RIG_SERVER: pulseaudio or pipewire). The rows are the table in config_rows.txt: what is
# set up before the tone, what happens one second into it, the verdict and what the row
# tolerates. Each row records the monitor of the sink that plays and checks that the tone is
# continuous from its first sound to the close: bit for bit against quellet-render where nothing
# converts (pcm_check.py), otherwise one unbroken stretch at the right pitch and level without a
# click (continuity_check.py); and the driver's own trace against the row: the blocks kept
# queued, the underflows and late writes it allows (tests/harness/audio_trace.py).
#
#   config_test.sh ROW DRIVER RENDER_TOOL     (DRIVER: any build of audio_driver)
row=$1 driver=$2 render=$3
driver_build=$driver
# shellcheck source=driver_lib.sh
. "$(dirname "$0")/driver_lib.sh"
# shellcheck source=../harness/restart_lib.sh
. "$here/../harness/restart_lib.sh"
export QUELLET_AUDIO_TRACE=1
# For a sanitizer build of the driver (the restart row runs under ThreadSanitizer too).
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:suppressions=$here/tsan.supp"
C5=523.2511

case ${RIG_SERVER:-pulseaudio} in
pulseaudio) server=pa ;;
pipewire) server=pw ;;
*) check_abort "unknown RIG_SERVER '$RIG_SERVER'" ;;
esac
line=$(awk -v s="$server" -v r="$row" '$1 == s && $2 == r' "$here/config_rows.txt")
[ -n "$line" ] || check_abort "no row '$row' for $server in config_rows.txt"
read -r _ _ setup mid verdict underflows late cycle events level opens PLAY_MS kept <<<"$line"
[ "$level" = - ] && level=-9.63  # 33 % of full scale
echo "row $server $row: setup $setup, mid-tone $mid, verdict $verdict, underflows $underflows," \
    "late writes $late, graph cycle $cycle, events $events, level $level, opens at $opens, $PLAY_MS ms, kept $kept"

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

force_graph() { timeout 5 pw-metadata -n settings 0 "clock.force-$1" "$2" >/dev/null; }

# --- the row's setup, before the tone ---
rate=48000
[[ ",$setup," == *,sink-rate:* ]] && { rate=${setup#*sink-rate:}; rate=${rate%%,*}; }
rig_start_server "$rate" || check_abort "no test server"
capture=$RIG_DIR/capture.raw
# What the driver runs under: the row's variables and commands.
driver_env=()
runner=()
IFS=, read -ra steps <<<"$setup"
for step in "${steps[@]}"; do
    case $step in
    - | sink-rate:*) ;;
    *=*) driver_env+=("$step") ;;
    float-sink)
        rig_add_sink float_sink 48000 float32le 2 || check_abort "no float sink"
        timeout 5 pactl set-default-sink float_sink || check_abort "cannot make it the default"
        RIG_MONITOR=float_sink.monitor
        ;;
    second-sink:*)
        second_rate=${step#*:}
        rig_add_sink other_sink "$second_rate" s16le 1 || check_abort "no second sink"
        record_second "$RIG_DIR/other.raw" other_sink.monitor "$second_rate" || check_abort "no recording"
        ;;
    doomed-sink)
        # The tone starts on a second sink, the one removed later; rig_sink stays.
        rig_add_sink doomed_sink 48000 s16le 1 || check_abort "no second sink"
        doomed=$RIG_ADDED_MODULE
        timeout 5 pactl set-default-sink doomed_sink || check_abort "cannot make it the default"
        record_second "$RIG_DIR/other.raw" "$RIG_MONITOR" 48000 || check_abort "no recording"
        second_rate=48000
        RIG_MONITOR=doomed_sink.monitor
        ;;
    quantum:*) force_graph quantum "${step#*:}" || check_abort "pw-metadata: cannot force the quantum" ;;
    door)
        restart_door_open
        driver_env+=(PULSE_SERVER="$RESTART_DOOR")
        ;;
    nobody)
        # The rig runs as root; an ordinary user needs a way into its directory and socket.
        chmod 755 "$RIG_DIR"
        chmod 666 "$RIG_DIR/native"
        runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
        ;;
    *) check_abort "row $row: unknown setup '$step'" ;;
    esac
done
case $mid in quantum:* | rate:*)
    [ "$server" = pw ] || check_abort "row $row forces PipeWire's graph: pw only" ;;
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

# --- mid-tone ---
case $mid in
-) ;;
quantum:*) force_graph quantum "${mid#*:}" || check_fail "pw-metadata: cannot force the quantum" ;;
rate:*) force_graph rate "${mid#*:}" || check_fail "pw-metadata: cannot force the rate" ;;
switch) timeout 5 pactl set-default-sink other_sink || check_fail "cannot switch the default sink" ;;
suspend)
    # A suspended monitor delivers nothing, and PipeWire's recorder stays unlinked after it:
    # the sound after the resume is recorded anew.
    rig_record_stop
    echo "suspended at $((($(now_us) - started) / 1000)) ms"
    timeout 5 pactl suspend-sink "$RIG_SINK" 1 || check_fail "cannot suspend the sink"
    sleep 0.5
    timeout 5 pactl suspend-sink "$RIG_SINK" 0 || check_fail "cannot resume the sink"
    echo "resumed at $((($(now_us) - started) / 1000)) ms"
    rig_record_start "$RIG_DIR/after.raw" || check_abort "no recording after the resume"
    ;;
remove) timeout 5 pactl unload-module "$doomed" || check_fail "cannot remove the sink" ;;
restart)
    restart_behind_door "$RIG_DIR/after.raw" || check_abort "no new server or no recording on it"
    echo "stream back on the new server $(restart_wait_stream) ms after it answered"
    ;;
policy) echo "mixer scheduling as $(stat -c %U "/proc/$dpid"): $(mixer_policy)" ;;
*) check_abort "row $row: unknown mid-tone action '$mid'" ;;
esac

driver_finish
[ "$mid" != restart ] &&
    awk -v ms="$(($(server_cpu) - cpu0))" -v us="$(($(now_us) - started))" \
        'BEGIN { printf "server CPU %.2f s per minute of tone\n", ms / 1000 * 60e6 / us }'
sleep 0.3
rig_record_stop
second__stop

# --- the verdict ---
grep -q "sampleRate=$opens$" "$out" || check_fail "expected the stream at $opens Hz"
check_audio_trace "$out" "$kept" --underflows "$underflows" --late "$late"

continuity() { "$HARNESS_PY" "$HARNESS_DIR/continuity_check.py" "$@" || check_fail "${*: -1}: not continuous"; }
# CAPTURE RATE [OPTION...]: the row's tone in CAPTURE, recorded at RATE.
tone() {
    local file=$1 r=$2
    shift 2
    continuity "$file" "$r" "$C5" "$level" --graph-drops "$cycle" "$@"
}
case $verdict in
bit-exact)
    "$HARNESS_PY" "$HARNESS_DIR/pcm_check.py" "$render" "$RIG_RATE" "$capture" || check_fail "capture differs"
    ;;
continuous) tone "$capture" "$RIG_RATE" ;;
reconfigured) tone "$capture" "$RIG_RATE" --events "$events" ;;
moved)
    # The tone leaves the first sink at full level and goes on on the second: moved by the
    # server (cut in at full level) or, where it drops the stream instead, reopened by the
    # program (from silence).
    tone "$capture" "$RIG_RATE" --end cut
    start="cut"
    [ "$mid" = remove ] && grep -q "^audio: reconnected" "$out" && start=smooth
    tone "$RIG_DIR/other.raw" "$second_rate" --start "$start"
    ;;
resumed)
    tone "$capture" "$RIG_RATE" --end cut
    tone "$RIG_DIR/after.raw" "$RIG_RATE" --start cut
    ;;
restarted)
    grep -q "^audio: reconnected" "$out" || check_fail "no reconnect"
    # Before the start and after the close; ThreadSanitizer adds a thread of its own meanwhile.
    resources=$(grep '^fds=' "$out")
    [ "${driver_build##*/}" = audio_driver ] || resources=$(awk '{ print $1 }' <<<"$resources")
    if [ "$(wc -l <<<"$resources")" != 2 ] || [ "$(sort -u <<<"$resources" | wc -l)" != 1 ]; then
        check_fail "descriptors or threads grew: $(tr '\n' ' ' <<<"$resources")"
    fi
    tone "$capture" "$RIG_RATE" --end cut
    tone "$RIG_DIR/after.raw" "$RIG_RATE"
    restart_expect_back "$RIG_DIR/after.raw"
    ;;
*) check_abort "row $row: unknown verdict '$verdict'" ;;
esac
check_finish
