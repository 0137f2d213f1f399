#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# dialog_keys_test.sh: the keys that move the focus in the Windows program under Wine, one by
# one as tests/harness/dialog_keys.txt lists them, with the focused control read after each. The
# table is the reference the Linux window is tested against too.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_lib.sh
. "$here/wine_lib.sh"
table=$here/../harness/dialog_keys.txt

# The control ids of the dialog template; every caption is a static without an id.
control_id() {
    case $1 in
    amplitude) echo 200 ;;
    octave[0-4]) echo $((500 + ${1#octave})) ;;
    note[0-9] | note1[01]) echo $((510 + ${1#note})) ;;
    tuning) echo 600 ;;
    reset) echo 522 ;;
    temperament) echo 602 ;;
    key) echo 603 ;;
    voice) echo 604 ;;
    *Label) echo -1 ;;
    *) return 1 ;;
    esac
}

display_start_x || check_abort "no X server"
rig_start_server 48000 || check_abort "no sound server"
wl_start_app
wl_wait_window "$caption" 20 >/dev/null || check_abort "no window within 20 s"
sleep 0.3
line=0
while read -r key name; do
    line=$((line + 1))
    case $key in '' | '#'*) continue ;; esac
    want=$(control_id "$name") || check_abort "dialog_keys.txt line $line: unknown control $name"
    wl_keys "$key"
    got=$(wl_probe state "$caption" | sed -n 's/^focus //p')
    [ "$got" = "$want" ] || check_fail "line $line: $key gave the focus to $got, expected $want ($name)"
done <"$table"
echo "$line lines of dialog_keys.txt checked"
wl_close_request
check_finish
