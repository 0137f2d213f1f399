# shellcheck shell=bash disable=SC2034  # the variables are the rig's interface
# rig_pipewire.sh: the rig's interface (rig.sh) served by a private PipeWire instead of
# PulseAudio. Not sourced directly: rig.sh sources it when RIG_SERVER=pipewire, and it
# replaces the server-specific functions there.
#
# The server is the three processes of a PipeWire desktop: the pipewire daemon (the graph, with
# the clock at RATE and nothing else allowed), pipewire-pulse (the PulseAudio protocol on the
# rig's socket, and the null sink "rig_sink", mono at RATE, loaded by it as module-null-sink
# so that pactl load-module/unload-module work as on PulseAudio) and the
# session manager WirePlumber (it links streams to the default sink and picks that sink).
# pipewire-pulse is the pipewire program with the protocol module's configuration, started
# here as just that: Debian's pipewire-pulse package is not needed, and is better not
# installed on a PulseAudio desktop, where its session units take over the user's sound.
# Graph clock, sink and stream all run at RATE: no resampler in the path, so the monitor
# records bit for bit (the graph carries float samples, and s16 to float and back is exact). Every configuration file is written into the rig's directory; none of
# the machine's or the user's own is read. All three run without D-Bus: WirePlumber's flatpak
# portal, its ALSA monitor (with device reservation) and the camera monitors are off, and the
# bus addresses point at nothing, so a desktop's buses and sound cards stay untouched. (With
# WirePlumber's default configuration, portal or reservation on, it exits at once without a
# bus.)
#
# The same functions and variables as rig.sh, with these meanings:
#   rig_start_server RATE [SINK_ARG...]
#                            start the three and wait until rig_sink is the default sink
#   rig_server_alive         true while pipewire and pipewire-pulse both run
#   rig_kill_server          SIGKILL pipewire and pipewire-pulse together: the whole server
#                            dies (WirePlumber, left without its daemon, ends by itself)
#   rig_freeze_server        SIGSTOP all three: the whole server stalls; rig_thaw_server: SIGCONT
#   RIG_SERVER_PID           pipewire-pulse, the process clients talk to; RIG_LOG its log
#   RIG_SERVER_PIDS          pipewire, pipewire-pulse and WirePlumber
# and faults that only PipeWire has:
#   rig_kill_graph           SIGKILL the pipewire daemon only: pipewire-pulse stays and keeps
#                            accepting connections, without a graph behind it
#   rig_freeze_graph         SIGSTOP the pipewire daemon only: pipewire-pulse still answers
#                            every request it can answer itself, nothing plays;
#                            rig_thaw_graph: SIGCONT
#   rig_kill_session_manager SIGKILL WirePlumber: the links it made go, streams stall unlinked
# Further variables: RIG_PIPEWIRE_PID, RIG_WIREPLUMBER_PID, and RIG_PIPEWIRE_LOG and
# RIG_WIREPLUMBER_LOG for their logs. PIPEWIRE_RUNTIME_DIR and PIPEWIRE_CONFIG_DIR are
# exported as well, so that pw-cli and its kind reach the rig's daemon.

RIG_PIPEWIRE_PID=
RIG_WIREPLUMBER_PID=
RIG_PIPEWIRE_LOG=
RIG_WIREPLUMBER_LOG=

# The environment of the server processes: the rig's private configuration and state, away
# from any user session (no bus, no remote of someone else's daemon). Set by rig_start_server.
RIG__PW_ENV=()

rig__pw_write_config() {
    local rate=$1 sink_args=$2 pwdir="$RIG_DIR/pipewire" wpdir="$RIG_DIR/config/wireplumber"
    mkdir -p "$pwdir" "$wpdir/main.lua.d" "$RIG_DIR/state"
    # The daemon: one clock rate only, so that nothing is resampled; the two drivers every
    # graph needs (the null sink drives the graph while it plays). Its data thread, and
    # pipewire-pulse's, run at a real-time priority as on a desktop (here without RTKit, so
    # only where the rig may set it itself, as root): on a loaded machine a graph thread
    # without it misses cycles, and each missed cycle replaces a quantum of the monitor's
    # sound with silence (seen at twice as many busy threads as processors).
    # What the daemon and pipewire-pulse (and, for the libraries, WirePlumber) share.
    local spa_libs rt_module
    spa_libs='context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.*       = support/libspa-support
}'
    rt_module='    { name = libpipewire-module-rt
        args = { nice.level = -11 rt.prio = 88 }
        flags = [ ifexists nofail ]
    }'
    cat >"$pwdir/pipewire.conf" <<CONF
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = $rate
    default.clock.allowed-rates = [ $rate ]
    mem.mlock-all = false
    support.dbus = false
    log.level = 2
}
$spa_libs
context.modules = [
$rt_module
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = Dummy-Driver
            node.group      = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = spa-node-factory
        args = {
            factory.name    = support.node.driver
            node.name       = Freewheel-Driver
            priority.driver = 19000
            node.group      = pipewire.freewheel
            node.freewheel  = true
        }
    }
]
CONF
    # The PulseAudio protocol on the rig's socket, with the sink as PulseAudio's rig has it.
    cat >"$pwdir/pipewire-pulse.conf" <<CONF
context.properties = {
    default.clock.rate = $rate
    support.dbus = false
    log.level = 2
}
$spa_libs
context.modules = [
$rt_module
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse
        args = {
            server.address = [ "unix:$RIG_DIR/native" ]
        }
    }
]
pulse.cmd = [
    { cmd = "load-module"
      args = "module-null-sink sink_name=$RIG_SINK rate=$rate format=s16le channels=1 channel_map=mono$sink_args" }
]
CONF
    # For pw-cli, pw-dump and the like.
    cat >"$pwdir/client.conf" <<CONF
context.properties = {
    log.level = 2
}
context.spa-libs = {
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
]
CONF
    # WirePlumber without the parts that need D-Bus or hardware: no Bluetooth component, and
    # (before its enable-all step runs) no flatpak portal, no ALSA monitor or reservation, no
    # cameras.
    cat >"$wpdir/wireplumber.conf" <<CONF
context.properties = {
    log.level = 2
    wireplumber.script-engine = lua-scripting
}
$spa_libs
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
    { name = policy.lua, type = config/lua }
]
CONF
    cat >"$wpdir/main.lua.d/60-rig.lua" <<'CONF'
default_access.properties["enable-flatpak-portal"] = false
alsa_monitor.properties["alsa.reserve"] = false
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
CONF
}

# Starts one server process in the background, disowned, with its output in LOG; its pid in
# RIG__PW_SPAWNED.
RIG__PW_SPAWNED=
rig__pw_spawn() {
    local log=$1
    shift
    env "${RIG__PW_ENV[@]}" "$@" </dev/null >"$log" 2>&1 &
    RIG__PW_SPAWNED=$!
    disown "$RIG__PW_SPAWNED"
}

rig__pw_failed_start() {
    echo "rig: $1; logs:" >&2
    tail -n 5 "$RIG_PIPEWIRE_LOG" "$RIG_LOG" "$RIG_WIREPLUMBER_LOG" >&2 2>/dev/null
    rig_stop
    return 1
}

rig_start_server() {
    local rate=${1:-48000}
    [ "$#" -gt 0 ] && shift
    rig_stop
    if ! command -v pipewire >/dev/null || ! command -v wireplumber >/dev/null; then
        echo "rig: pipewire or wireplumber is not installed" >&2
        return 1
    fi
    RIG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quellet-rig.XXXXXX") || return 1
    RIG_RATE=$rate
    RIG_LOG="$RIG_DIR/pipewire-pulse.log"
    RIG_PIPEWIRE_LOG="$RIG_DIR/pipewire.log"
    RIG_WIREPLUMBER_LOG="$RIG_DIR/wireplumber.log"
    rig__export_client_env "$RIG_DIR"
    export PIPEWIRE_RUNTIME_DIR="$XDG_RUNTIME_DIR"
    export PIPEWIRE_CONFIG_DIR="$RIG_DIR/pipewire"
    unset PIPEWIRE_REMOTE
    rig__pw_write_config "$rate" "${*:+ $*}"
    RIG__PW_ENV=(-u PIPEWIRE_REMOTE -u PIPEWIRE_CORE -u PIPEWIRE_LATENCY -u PIPEWIRE_QUANTUM
        -u PIPEWIRE_RATE -u WIREPLUMBER_CONFIG_DIR
        -u WIREPLUMBER_DATA_DIR -u DISPLAY -u WAYLAND_DISPLAY
        HOME="$RIG_DIR/state" XDG_CONFIG_HOME="$RIG_DIR/config" XDG_STATE_HOME="$RIG_DIR/state"
        XDG_DATA_HOME="$RIG_DIR/state"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$RIG_DIR/no-bus"
        DBUS_SYSTEM_BUS_ADDRESS="unix:path=$RIG_DIR/no-bus")
    rig__launch
}

# Starts the three in RIG_DIR as configured and waits until they answer. For a restart the
# rest of an old server goes first: a session manager that has not ended yet, dead sockets.
rig__launch() {
    local i
    rig__pw_kill "$RIG_WIREPLUMBER_PID"
    rm -f "$XDG_RUNTIME_DIR/pipewire-0" "$RIG_DIR/native"
    rig__pw_spawn "$RIG_PIPEWIRE_LOG" pipewire
    RIG_PIPEWIRE_PID=$RIG__PW_SPAWNED
    for ((i = 0; i < 100; i++)); do
        proc_alive "$RIG_PIPEWIRE_PID" || break
        [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
        sleep 0.05
    done
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || { rig__pw_failed_start "pipewire did not come up"; return 1; }
    rig__pw_spawn "$RIG_LOG" pipewire -c "$PIPEWIRE_CONFIG_DIR/pipewire-pulse.conf"
    RIG_SERVER_PID=$RIG__PW_SPAWNED
    rig__pw_spawn "$RIG_WIREPLUMBER_LOG" wireplumber
    RIG_WIREPLUMBER_PID=$RIG__PW_SPAWNED
    RIG_SERVER_PIDS=("$RIG_PIPEWIRE_PID" "$RIG_SERVER_PID" "$RIG_WIREPLUMBER_PID")
    # Ready once the session manager has made the null sink the default. The bound is in
    # time, as one pactl may itself take up to its 2 s.
    local pid deadline=$(($(date +%s%N) + 10000000000))
    while [ "$(date +%s%N)" -lt "$deadline" ]; do
        for pid in "$RIG_PIPEWIRE_PID" "$RIG_SERVER_PID" "$RIG_WIREPLUMBER_PID"; do
            proc_alive "$pid" || { rig__pw_failed_start "a PipeWire process exited at start"; return 1; }
        done
        if [ -S "$RIG_DIR/native" ] &&
            [ "$(timeout 2 pactl get-default-sink 2>/dev/null)" = "$RIG_SINK" ]; then
            return 0
        fi
        sleep 0.05
    done
    rig__pw_failed_start "PipeWire did not answer with $RIG_SINK as the default sink within 10 s"
}

rig_server_alive() { proc_alive "$RIG_SERVER_PID" && proc_alive "$RIG_PIPEWIRE_PID"; }

# SIGKILLs the given processes at once, then waits for each to be gone.
rig__pw_kill() {
    local pid
    proc_signal KILL "$@"
    for pid in "$@"; do proc_end "$pid" KILL; done
    return 0
}

rig_kill_server() { rig__pw_kill "$RIG_SERVER_PID" "$RIG_PIPEWIRE_PID"; }
rig_freeze_server() { proc_signal STOP "$RIG_PIPEWIRE_PID" "$RIG_SERVER_PID" "$RIG_WIREPLUMBER_PID"; }
rig_thaw_server() { proc_signal CONT "$RIG_PIPEWIRE_PID" "$RIG_SERVER_PID" "$RIG_WIREPLUMBER_PID"; }
rig_kill_graph() { rig__pw_kill "$RIG_PIPEWIRE_PID"; }
rig_freeze_graph() { proc_signal STOP "$RIG_PIPEWIRE_PID"; }
rig_thaw_graph() { proc_signal CONT "$RIG_PIPEWIRE_PID"; }
rig_kill_session_manager() { rig__pw_kill "$RIG_WIREPLUMBER_PID"; }

rig_stop() {
    rig_record_stop
    local pid
    # A stopped daemon would hold up the others' exit.
    rig_thaw_server
    # Clients of the daemon first, so that none of them reports the daemon's end.
    for pid in "$RIG_WIREPLUMBER_PID" "$RIG_SERVER_PID" "$RIG_PIPEWIRE_PID"; do
        [ -n "$pid" ] && proc_end "$pid" TERM
    done
    RIG_WIREPLUMBER_PID=
    RIG_SERVER_PID=
    RIG_PIPEWIRE_PID=
    RIG_SERVER_PIDS=()
    if [ -n "$RIG_DIR" ]; then
        rm -rf "$RIG_DIR"
        RIG_DIR=
    fi
    return 0
}
