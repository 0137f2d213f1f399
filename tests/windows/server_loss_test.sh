#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# server_loss_test.sh: the sound server goes away under the playing program, as a device does
# on Windows (a headset unplugged, the audio service restarted), in the cases of the table, one
# after the other in one run of the program. The program reopens the device by itself: the tone
# is back within 5 s of the server's return, from silence where its stream was lost, at the
# pitch chosen meanwhile. While no server runs the program uses no CPU to speak of and the
# window takes keys; a close request then (the server killed for good at the end) ends it at
# once with status 0.
#
# The program reaches the server through a door (tests/harness/restart_lib.sh), shut while a new
# server and its recorder come up, so that the time to the tone's return counts from the moment
# the server answers.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_lib.sh
. "$here/wine_lib.sh"
# shellcheck source=../harness/restart_lib.sh
. "$here/../harness/restart_lib.sh"

BACK_LIMIT_MS=5000
C4=261.626

# case, and how the tone (C4 at 33 %) comes back: "silence" from silence, "any" as it may
#   stop     killed; 2 s later a new one starts. Meanwhile Tab Tab Tab Space chooses octave 4.
#   freeze   stopped (SIGSTOP) for 2 s, then continued: the old stream may go on by itself.
#   twice    restarted twice in a row.
cases=("stop silence" "freeze any" "twice silence")

# The tone of FILE after frame FROM, at C4 and 33 %, as the case says.
check_tone() {
    local file=$1 from=$2 options=(--from "$2" --min-tone-seconds 2)
    [ "$how" = silence ] && options+=(--from-silence)
    "$here/wine_analysis.py" resumed "$file" --rate 48000 --expect "$C4@33" "${options[@]}" ||
        check_fail "$name: the tone after it is wrong"
}

# The time from the door's opening to the tone in FILE, within BACK_LIMIT_MS.
check_back() {
    local back
    back=$(restart_back_ms "$1")
    echo "$name: tone back $back ms after the server answered"
    if [ "$back" = none ] || [ "$back" -gt "$BACK_LIMIT_MS" ]; then
        check_fail "$name: the tone was not back within $BACK_LIMIT_MS ms of the server's return"
    fi
}

display_start_x || check_abort "no X server"
rig_start_server 48000 || check_abort "no sound server"
restart_door_open
PULSE_SERVER=$RESTART_DOOR QUELLET_AUDIO_TRACE=1 WL_APP_STDERR=$work/trace wl_start_app
wl_wait_window "$caption" 20 >/dev/null || check_abort "no window within 20 s"
# The Windows process is the one running quellet.exe.
pid=$(pgrep -f -- "$QUELLET_EXE" | head -n 1)
sleep 1

for row in "${cases[@]}"; do
    read -r name how <<<"$row"
    case $name in
    stop)
        rm -f "$RIG_DIR/door"
        rig_kill_server
        wl_keys Tab Tab Tab space
        used=$(proc_cpu_during "$pid" 1.4)
        echo "$name: CPU while no server runs: $used ms in 1.4 s"
        [ "$used" -lt 500 ] || check_fail "$name: the program spins without its server ($used ms in 1.4 s)"
        state=$(wl_probe state "$caption" | sort | tr '\n' ';')
        [[ "$state" == *"focus 502;"*"pressed 502;"* ]] ||
            check_fail "$name: the window no longer takes keys ($state)"
        restart_behind_door "$work/$name.raw" || check_abort "no new server or no recording on it"
        sleep 6
        check_back "$work/$name.raw"
        check_tone "$work/$name.raw" 0
        ;;
    freeze)
        rig_freeze_server
        sleep 2
        rig_thaw_server
        # The recorder stood still with the server: what it holds from here on came after.
        from=$(rig_record_frames)
        sleep 5
        check_tone "$work/stop.raw" "$from"
        ;;
    twice)
        restart_behind_door "$work/$name.first.raw" || check_abort "no new server"
        restart_behind_door "$work/$name.raw" || check_abort "no new server or no recording on it"
        sleep 6
        check_back "$work/$name.raw"
        check_tone "$work/$name.raw" 0
        ;;
    esac
done

# The close while the program waits for a device: the fade's wait and the window's end, no more.
rm -f "$RIG_DIR/door"
rig_kill_server
sleep 1
started=$(now_us)
wl_close_request
took=$((($(now_us) - started) / 1000))
[ "$took" -lt 1500 ] || check_fail "the close took $took ms while no server ran"
echo "the program's trace:"
cat "$work/trace"
check_finish
