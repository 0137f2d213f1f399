# shellcheck shell=bash disable=SC2034  # PROC_RC is read by the tests
# proc.sh: processes as the tests watch them, from /proc. Sourced by harness.sh.
#
#   proc_alive PID           true while PID runs; a stopped process counts as running, a
#                            zombie (killed but not yet reaped) as gone
#   proc_state PID           its state letter (R, S, D, T, Z ...); empty when it is gone
#   proc_cpu_ms PID          CPU time (user + system) PID has used so far, in ms; 0 when gone
#   proc_cpu_during PID S    sleep S seconds and print the ms of CPU PID used meanwhile
#   proc_start DIR NAME CMD...
#                            run CMD in the background (stdin /dev/null), its output in
#                            DIR/NAME.stdout and DIR/NAME.stderr; PROC_PID=its pid. Ended at
#                            exit (proc_end TERM), before what was registered earlier.
#   proc_signal SIGNAL PID...
#                            send SIGNAL to each PID that still runs (empty ones are skipped)
#   proc_end PID SIGNAL      unless PID has gone already: send SIGNAL (after a SIGCONT, so a
#                            stopped process can act on it) and wait up to 5 s for the end;
#                            then SIGKILL and 2 s more
#   proc_wait_exit PID S     wait up to S seconds (fractions allowed) for PID, a child of this
#                            shell, to end; PROC_RC is then its exit status. False (and PROC_RC
#                            empty) when it still runs.
#   now_us                   the wall clock in microseconds
#
# Signals go only to processes that still run: with the machine's small pid range and many
# suites at once, the pid of one that has gone may already be another test's server.
# Processes the harness starts in the background are disowned, so that the shell reaps them
# without "Killed" notices; proc_alive does not need them to be children.

PROC_TICKS=$(getconf CLK_TCK)
PROC_RC=
PROC_PID=

proc_state() {
    local stat
    [ -n "$1" ] && [ -r "/proc/$1/stat" ] || return 0
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    printf '%s' "${stat%% *}"
}

proc_alive() {
    case "$(proc_state "$1")" in
        "" | Z | X | x) return 1 ;;
        *) return 0 ;;
    esac
}

proc_cpu_ms() {
    local stat fields
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo 0; return; }
    # After the command name: the state is field 3, utime and stime are fields 14 and 15.
    read -ra fields <<<"${stat##*) }"
    echo $(((fields[11] + fields[12]) * 1000 / PROC_TICKS))
}

proc_cpu_during() {
    local pid=$1 a
    a=$(proc_cpu_ms "$pid")
    sleep "$2"
    echo $(($(proc_cpu_ms "$pid") - a))
}

proc_start() {
    local dir=$1 name=$2
    shift 2
    "$@" >"$dir/$name.stdout" 2>"$dir/$name.stderr" </dev/null &
    PROC_PID=$!
    harness_at_exit proc__end_child "$PROC_PID"
}

proc__end_child() {
    proc_end "$1" TERM
    wait "$1" 2>/dev/null
    return 0
}

proc_signal() {
    local signal=$1 pid
    shift
    for pid in "$@"; do
        proc_alive "$pid" && kill "-$signal" "$pid" 2>/dev/null
    done
    return 0
}

proc_end() {
    local pid=$1 signal=$2 i
    # Not a process that has gone: its pid may already belong to another one.
    proc_alive "$pid" || return 0
    kill -CONT "$pid" 2>/dev/null
    kill "-$signal" "$pid" 2>/dev/null
    for ((i = 0; i < 100; i++)); do
        proc_alive "$pid" || break
        sleep 0.05
    done
    if proc_alive "$pid"; then
        kill -KILL "$pid" 2>/dev/null
        for ((i = 0; i < 40; i++)); do
            proc_alive "$pid" || break
            sleep 0.05
        done
    fi
    return 0
}

now_us() { echo "${EPOCHREALTIME/./}"; }

proc_wait_exit() {
    local pid=$1 deadline
    deadline=$(($(now_us) + $(awk -v s="$2" 'BEGIN { printf "%d", s * 1000000 }')))
    PROC_RC=
    while proc_alive "$pid"; do
        [ "$(now_us)" -lt "$deadline" ] || return 1
        sleep 0.005
    done
    wait "$pid"
    PROC_RC=$?
    return 0
}
