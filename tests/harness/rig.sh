# shellcheck shell=bash source-path=SCRIPTDIR disable=SC2034  # the RIG_ variables are the rig's interface
# rig.sh: a private sound server with one null sink, for tests. Sourced by harness.sh.
#
# The server is PulseAudio, or with RIG_SERVER=pipewire in the environment a private PipeWire
# (pipewire, pipewire-pulse and WirePlumber; rig_pipewire.sh tells what differs). Both serve
# the PulseAudio protocol on the rig's own socket with the same sink, so that a test runs
# unchanged on either.
#
#   rig_start_server RATE [SINK_ARG...]
#                            start the server with a mono s16le null sink "rig_sink" at RATE Hz
#                            (the default sink, volume 100 %) and wait until it answers. Each
#                            SINK_ARG (key=value) is added to module-null-sink's arguments, for
#                            tests of other sink configurations; it must not repeat one the rig
#                            sets itself (sink_name, rate, format, channels). With
#                            RIG_DEFAULT_RATE=sink in the environment the server's own
#                            default-sample-rate is RATE too (browsers open their streams at
#                            the server's default rate, not the sink's). Exports
#                            PULSE_SERVER, PULSE_CLIENTCONFIG (autospawn = no), PULSE_COOKIE,
#                            XDG_RUNTIME_DIR and PULSE_RUNTIME_PATH, all inside a private mktemp
#                            directory, so clients reach this server only. Returns non-zero (with
#                            a message on stderr) when it does not come up within 10 s.
#   rig_stop                 stop the recorder and the server, remove the directory. Safe to
#                            call twice and when nothing was started.
#   rig_record_start FILE    record the sink's monitor at RATE as raw s16le mono into FILE and
#                            return once data flows (parecord can take over a second for that).
#   rig_record_stop          stop the recorder and wait for it; FILE is complete afterwards.
#   rig_record_frames        the frames recorded so far
#   rig_server_alive         true while the server runs (a stopped one counts as running)
#   rig_kill_server          SIGKILL the server and wait until it is gone
#   rig_freeze_server        SIGSTOP the server (it stalls silently); rig_thaw_server: SIGCONT
#   rig_restart_server       rig_kill_server, then a new server in the same directory: the same
#                            socket, sink and rate; returns once it answers (non-zero as
#                            rig_start_server). A recorder ends with the old server.
#   rig_add_sink NAME RATE FORMAT CHANNELS
#                            load another null sink (not made the default), e.g. float32le 2 for
#                            the format most hardware runs at; its module index in
#                            RIG_ADDED_MODULE. Record it by setting RIG_MONITOR=NAME.monitor and
#                            RIG_RATE before rig_record_start (the recorder takes s16le mono at
#                            RIG_RATE from RIG_MONITOR; the server converts).
#   rig_no_server            point the client variables at a server that does not exist (a
#                            private directory without a daemon): for "no server" cases
#   rig_cleanup              rig_stop plus removal of the no-server directory; registered with
#                            harness_at_exit
#
# Variables after rig_start_server: RIG_DIR, RIG_RATE, RIG_SINK (rig_sink), RIG_MONITOR
# (rig_sink.monitor), RIG_SERVER_PID (the process clients talk to), RIG_SERVER_PIDS (every
# process of the server), RIG_LOG (the server's log); after rig_record_start: RIG_RECORD_PID,
# RIG_RECORD_FILE.
#
# Every step is bounded in time; nothing here waits without a limit.

RIG_SINK=rig_sink
RIG_MONITOR=rig_sink.monitor
RIG_DIR=
RIG_RATE=
RIG_SERVER_PID=
RIG_SERVER_PIDS=()
RIG_RECORD_PID=
RIG_RECORD_FILE=
RIG_LOG=
RIG_NOSERVER_DIR=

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

rig_start_server() {
    local rate=${1:-48000}
    [ "$#" -gt 0 ] && shift
    rig_stop
    RIG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quellet-rig.XXXXXX") || return 1
    RIG_RATE=$rate
    RIG_LOG="$RIG_DIR/pulseaudio.log"
    rig__export_client_env "$RIG_DIR"
    # The daemon keeps its state and cookie inside the rig as well.
    mkdir -p "$RIG_DIR/state"
    cat >"$RIG_DIR/server.pa" <<PA
load-module module-null-sink sink_name=$RIG_SINK rate=$rate format=s16le channels=1 norewinds=1${*:+ $*}
load-module module-native-protocol-unix auth-anonymous=1 socket=$RIG_DIR/native
set-default-sink $RIG_SINK
set-sink-volume $RIG_SINK 65536
set-source-volume $RIG_MONITOR 65536
PA
    if [ "${RIG_DEFAULT_RATE:-}" = sink ]; then
        printf 'default-sample-rate = %s\n' "$rate" >"$RIG_DIR/daemon.conf"
    fi
    rig__launch
}

# Starts the server configured in RIG_DIR and waits until it answers.
rig__launch() {
    local i config=()
    [ -f "$RIG_DIR/daemon.conf" ] && config=(PULSE_CONFIG="$RIG_DIR/daemon.conf")
    env HOME="$RIG_DIR/state" PULSE_STATE_PATH="$RIG_DIR/state" "${config[@]}" \
        pulseaudio -n -F "$RIG_DIR/server.pa" --daemonize=no --system=no --use-pid-file=no \
        --exit-idle-time=-1 --disallow-exit --realtime=no --high-priority=no \
        --log-target="file:$RIG_LOG" </dev/null >/dev/null 2>&1 &
    RIG_SERVER_PID=$!
    RIG_SERVER_PIDS=("$RIG_SERVER_PID")
    disown "$RIG_SERVER_PID"
    for ((i = 0; i < 200; i++)); do
        if ! proc_alive "$RIG_SERVER_PID"; then
            echo "rig: pulseaudio exited at start; log: $(tail -n 5 "$RIG_LOG" 2>/dev/null)" >&2
            rig_stop
            return 1
        fi
        if [ -S "$RIG_DIR/native" ] &&
            timeout 2 pactl list short sinks 2>/dev/null | grep -q "$RIG_SINK"; then
            return 0
        fi
        sleep 0.05
    done
    echo "rig: pulseaudio did not answer within 10 s" >&2
    rig_stop
    return 1
}

rig_record_start() {
    local file=$1 i size
    [ -n "$RIG_SERVER_PID" ] || { echo "rig: no server to record from" >&2; return 1; }
    rig_record_stop
    RIG_RECORD_FILE=$file
    : >"$file"
    # Kept on its monitor when the default sink changes (PipeWire would move it along).
    parecord --raw --format=s16le --channels=1 --rate="$RIG_RATE" --device="$RIG_MONITOR" \
        --latency-msec=20 --property=node.dont-reconnect=true \
        >"$file" 2>"$RIG_DIR/parecord.log" </dev/null &
    RIG_RECORD_PID=$!
    disown "$RIG_RECORD_PID"
    for ((i = 0; i < 200; i++)); do
        size=$(stat -c %s "$file" 2>/dev/null || echo 0)
        [ "$size" -gt 0 ] && return 0
        if ! proc_alive "$RIG_RECORD_PID"; then
            echo "rig: parecord exited: $(cat "$RIG_DIR/parecord.log" 2>/dev/null)" >&2
            RIG_RECORD_PID=
            return 1
        fi
        sleep 0.05
    done
    echo "rig: no data from the monitor within 10 s" >&2
    rig_record_stop
    return 1
}

rig_record_frames() { echo $(($(stat -c %s "$RIG_RECORD_FILE") / 2)); }

rig_record_stop() {
    [ -n "$RIG_RECORD_PID" ] || return 0
    proc_end "$RIG_RECORD_PID" INT
    RIG_RECORD_PID=
    return 0
}

rig_server_alive() { proc_alive "$RIG_SERVER_PID"; }

rig_restart_server() {
    [ -n "$RIG_DIR" ] || { echo "rig: no server to restart" >&2; return 1; }
    rig_record_stop
    rig_kill_server
    rig__launch
}

RIG_ADDED_MODULE=
rig_add_sink() {
    local channels=$4 map=()
    # PipeWire's module takes a channel map; mono needs saying so.
    [ "$channels" = 1 ] && map=(channel_map=mono)
    RIG_ADDED_MODULE=$(timeout 5 pactl load-module module-null-sink sink_name="$1" rate="$2" \
        format="$3" channels="$channels" norewinds=1 "${map[@]}") || {
        echo "rig: cannot load the sink $1" >&2
        return 1
    }
    timeout 5 pactl set-sink-volume "$1" 65536
    timeout 5 pactl set-source-volume "$1.monitor" 65536
}

rig_kill_server() {
    [ -n "$RIG_SERVER_PID" ] || return 0
    proc_end "$RIG_SERVER_PID" KILL
}

rig_freeze_server() { proc_signal STOP "$RIG_SERVER_PID"; }
rig_thaw_server() { proc_signal CONT "$RIG_SERVER_PID"; }

rig_no_server() {
    rig_stop
    [ -n "$RIG_NOSERVER_DIR" ] || RIG_NOSERVER_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quellet-rig.XXXXXX")
    rig__export_client_env "$RIG_NOSERVER_DIR"
}

rig_stop() {
    rig_record_stop
    if [ -n "$RIG_SERVER_PID" ]; then
        proc_end "$RIG_SERVER_PID" TERM
        RIG_SERVER_PID=
        RIG_SERVER_PIDS=()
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
    # shellcheck source=rig_pipewire.sh
    . "$(dirname "${BASH_SOURCE[0]}")/rig_pipewire.sh"
    ;;
*)
    # Every test then fails at its start with this message instead of using the wrong server.
    rig_start_server() {
        echo "rig: unknown RIG_SERVER '$RIG_SERVER' (pulseaudio or pipewire)" >&2
        return 1
    }
    ;;
esac

harness_at_exit rig_cleanup
