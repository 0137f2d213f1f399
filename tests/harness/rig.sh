# pulse_rig.sh: a private PulseAudio server with one null sink, for tests. Source it from bash.
#
#   rig_start_pulse RATE     start a daemon with a mono s16le null sink "rig_sink" at RATE Hz
#                            (the default sink, volume 100 %) and wait until it answers. Exports
#                            PULSE_SERVER, PULSE_CLIENTCONFIG (autospawn = no), PULSE_COOKIE,
#                            XDG_RUNTIME_DIR and PULSE_RUNTIME_PATH, all inside a private mktemp
#                            directory, so clients reach this server only. Returns non-zero (with
#                            a message on stderr) when it does not come up within 10 s.
#   rig_stop                 stop the recorder and the daemon, remove the directory. Safe to call
#                            twice and when nothing was started.
#   rig_record_start FILE    record the sink's monitor at RATE as raw s16le mono into FILE and
#                            return once data flows (parecord can take over a second for that).
#   rig_record_stop          stop the recorder and wait for it; FILE is complete afterwards.
#   rig_pulse_alive          true while the daemon runs (a stopped one counts as running);
#                            reads /proc/PID/stat, since a killed daemon may linger as a zombie.
#   rig_kill_pulse           SIGKILL the daemon and wait until it is gone.
#   rig_freeze_pulse         SIGSTOP the daemon (it stalls silently); rig_thaw_pulse: SIGCONT.
#   rig_no_server            point the client variables at a server that does not exist (a
#                            private directory without a daemon): for "no server" cases.
#   rig_cleanup              rig_stop plus removal of the no-server directory; installed on
#                            EXIT, INT and TERM. A script that sets its own EXIT trap must call
#                            rig_cleanup from it.
#
# Variables after rig_start_pulse: RIG_DIR, RIG_RATE, RIG_SINK (rig_sink), RIG_MONITOR
# (rig_sink.monitor), RIG_PULSE_PID, RIG_LOG (the daemon's log); after rig_record_start:
# RIG_RECORD_PID, RIG_RECORD_FILE.
#
# Every step is bounded in time; nothing here waits without a limit.
#
# RIG_SERVER=pipewire in the environment serves the same interface from a private PipeWire
# (pipewire, pipewire-pulse and WirePlumber) instead; pipewire_rig.sh tells what differs.
# Unset or "pulseaudio": PulseAudio, as above.

RIG_SINK=rig_sink
RIG_MONITOR=rig_sink.monitor
RIG_DIR=
RIG_RATE=
RIG_PULSE_PID=
RIG_RECORD_PID=
RIG_RECORD_FILE=
RIG_LOG=
RIG_NOSERVER_DIR=

# Process state letter from /proc (R, S, D, T, Z, X ...), empty when the process is gone.
rig__proc_state() {
    local stat
    [ -n "$1" ] && [ -r "/proc/$1/stat" ] || return 0
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    printf '%s' "${stat%% *}"
}

rig__running() {
    case "$(rig__proc_state "$1")" in
        ""|Z|X|x) return 1 ;;
        *) return 0 ;;
    esac
}

# Kills PID with SIGNAL and waits up to 5 s for it to end (then SIGKILL, 2 s more). The
# processes are disowned when started, so the shell reaps them without "Killed" notices.
rig__end_process() {
    local pid=$1 signal=$2 i
    [ -n "$pid" ] || return 0
    kill -CONT "$pid" 2>/dev/null
    kill "-$signal" "$pid" 2>/dev/null
    for ((i = 0; i < 100; i++)); do
        rig__running "$pid" || break
        sleep 0.05
    done
    if rig__running "$pid"; then
        kill -KILL "$pid" 2>/dev/null
        for ((i = 0; i < 40; i++)); do
            rig__running "$pid" || break
            sleep 0.05
        done
    fi
    return 0
}

rig__export_client_env() {
    local dir=$1
    printf 'autospawn = no\n' >"$dir/client.conf"
    export XDG_RUNTIME_DIR="$dir/runtime"
    export PULSE_RUNTIME_PATH="$dir/runtime/pulse"
    export PULSE_SERVER="unix:$dir/native"
    export PULSE_CLIENTCONFIG="$dir/client.conf"
    export PULSE_COOKIE="$dir/cookie"
    mkdir -p "$PULSE_RUNTIME_PATH"
    chmod 700 "$XDG_RUNTIME_DIR" "$PULSE_RUNTIME_PATH"
}

rig_start_pulse() {
    local rate=${1:-48000} i
    rig_stop
    RIG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quellet-rig.XXXXXX") || return 1
    RIG_RATE=$rate
    RIG_LOG="$RIG_DIR/pulseaudio.log"
    rig__export_client_env "$RIG_DIR"
    # The daemon keeps its state and cookie inside the rig as well.
    mkdir -p "$RIG_DIR/state"
    cat >"$RIG_DIR/server.pa" <<PA
load-module module-null-sink sink_name=$RIG_SINK rate=$rate format=s16le channels=1 norewinds=1
load-module module-native-protocol-unix auth-anonymous=1 socket=$RIG_DIR/native
set-default-sink $RIG_SINK
set-sink-volume $RIG_SINK 65536
set-source-volume $RIG_MONITOR 65536
PA
    HOME="$RIG_DIR/state" PULSE_STATE_PATH="$RIG_DIR/state" \
        pulseaudio -n -F "$RIG_DIR/server.pa" --daemonize=no --system=no --use-pid-file=no \
        --exit-idle-time=-1 --disallow-exit --realtime=no --high-priority=no \
        --log-target="file:$RIG_LOG" </dev/null >/dev/null 2>&1 &
    RIG_PULSE_PID=$!
    disown "$RIG_PULSE_PID"
    for ((i = 0; i < 200; i++)); do
        if ! rig__running "$RIG_PULSE_PID"; then
            echo "pulse_rig: pulseaudio exited at start; log: $(tail -n 5 "$RIG_LOG" 2>/dev/null)" >&2
            rig_stop
            return 1
        fi
        if [ -S "$RIG_DIR/native" ] &&
            timeout 2 pactl list short sinks 2>/dev/null | grep -q "$RIG_SINK"; then
            return 0
        fi
        sleep 0.05
    done
    echo "pulse_rig: pulseaudio did not answer within 10 s" >&2
    rig_stop
    return 1
}

rig_record_start() {
    local file=$1 i size
    [ -n "$RIG_PULSE_PID" ] || { echo "pulse_rig: no server to record from" >&2; return 1; }
    rig_record_stop
    RIG_RECORD_FILE=$file
    : >"$file"
    parecord --raw --format=s16le --channels=1 --rate="$RIG_RATE" --device="$RIG_MONITOR" \
        --latency-msec=20 >"$file" 2>"$RIG_DIR/parecord.log" </dev/null &
    RIG_RECORD_PID=$!
    disown "$RIG_RECORD_PID"
    for ((i = 0; i < 200; i++)); do
        size=$(stat -c %s "$file" 2>/dev/null || echo 0)
        [ "$size" -gt 0 ] && return 0
        if ! rig__running "$RIG_RECORD_PID"; then
            echo "pulse_rig: parecord exited: $(cat "$RIG_DIR/parecord.log" 2>/dev/null)" >&2
            RIG_RECORD_PID=
            return 1
        fi
        sleep 0.05
    done
    echo "pulse_rig: no data from the monitor within 10 s" >&2
    rig_record_stop
    return 1
}

rig_record_stop() {
    [ -n "$RIG_RECORD_PID" ] || return 0
    rig__end_process "$RIG_RECORD_PID" INT
    RIG_RECORD_PID=
    return 0
}

rig_pulse_alive() { rig__running "$RIG_PULSE_PID"; }

rig_kill_pulse() {
    [ -n "$RIG_PULSE_PID" ] || return 0
    rig__end_process "$RIG_PULSE_PID" KILL
}

rig_freeze_pulse() { [ -n "$RIG_PULSE_PID" ] && kill -STOP "$RIG_PULSE_PID"; }
rig_thaw_pulse() { [ -n "$RIG_PULSE_PID" ] && kill -CONT "$RIG_PULSE_PID"; }

rig_no_server() {
    rig_stop
    [ -n "$RIG_NOSERVER_DIR" ] || RIG_NOSERVER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quellet-rig.XXXXXX")
    rig__export_client_env "$RIG_NOSERVER_DIR"
}

rig_stop() {
    rig_record_stop
    if [ -n "$RIG_PULSE_PID" ]; then
        rig__end_process "$RIG_PULSE_PID" TERM
        RIG_PULSE_PID=
    fi
    if [ -n "$RIG_DIR" ]; then
        rm -rf "$RIG_DIR"
        RIG_DIR=
    fi
    return 0
}

rig_cleanup() {
    rig_stop
    if [ -n "$RIG_NOSERVER_DIR" ]; then
        rm -rf "$RIG_NOSERVER_DIR"
        RIG_NOSERVER_DIR=
    fi
    return 0
}

case ${RIG_SERVER:-pulseaudio} in
pulseaudio) ;;
pipewire)
    # shellcheck source=pipewire_rig.sh
    . "$(dirname "${BASH_SOURCE[0]}")/pipewire_rig.sh"
    ;;
*)
    # Every test then fails at its start with this message instead of using the wrong server.
    rig_start_pulse() {
        echo "pulse_rig: unknown RIG_SERVER '$RIG_SERVER' (pulseaudio or pipewire)" >&2
        return 1
    }
    ;;
esac

trap rig_cleanup EXIT
trap 'rig_cleanup; exit 130' INT
trap 'rig_cleanup; exit 143' TERM
