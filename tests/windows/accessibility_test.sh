#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# accessibility_test.sh: what a screen reader reads of the window through MSAA under Wine (the
# probe in the same session: AccessibleObjectFromWindow on each control), at start and after
# "Octave 3" and "A" are chosen by keys, and the state and value changes it hears meanwhile (an
# out-of-context event hook), read from each event's object as a reader does: each choice once,
# and the pitch readout once after it, in words, only when the pitch changed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=wine_lib.sh
. "$here/wine_lib.sh"

# Every child window in template order: id | role | name | state at start | state after the
# keys | value | parent's role:name (Wine's own objects have no readable parent: ?:?), then
# the children's names where there are any, or else the description where there is one. A name
# or value that the keys change is "AT START / AFTER".
tree_table=$(
    cat <<'TABLE'
-1  | client       | Amplitude: | focusable | focusable | | ?:?
200 | slider       | Amplitude  | focused,focusable | focusable | 33% | ?:?
-1  | client       | 0%         | focusable | focusable | | ?:?
-1  | client       | 25%        | focusable | focusable | | ?:?
-1  | client       | 50%        | focusable | focusable | | ?:?
-1  | client       | 75%        | focusable | focusable | | ?:?
-1  | client       | 100%       | focusable | focusable | | ?:?
-1  | grouping     | Octave     | focusable | focusable | | ?:? | Octave 2,Octave 3,Octave 4,Octave 5,Octave 6
500 | radio button | Octave 2   | focusable | focusable | | grouping:Octave
501 | radio button | Octave 3   | focusable | checked,focusable | | grouping:Octave
502 | radio button | Octave 4   | focusable | focusable | | grouping:Octave
503 | radio button | Octave 5   | checked,focusable | focusable | | grouping:Octave
504 | radio button | Octave 6   | focusable | focusable | | grouping:Octave
-1  | grouping     | Note       | focusable | focusable | | ?:? | C,C sharp,D,D sharp,E,F,F sharp,G,G sharp,A,A sharp,B
510 | radio button | C          | checked,focusable | focusable | | grouping:Note
511 | radio button | C sharp    | focusable | focusable | | grouping:Note
512 | radio button | D          | focusable | focusable | | grouping:Note
513 | radio button | D sharp    | focusable | focusable | | grouping:Note
514 | radio button | E          | focusable | focusable | | grouping:Note
515 | radio button | F          | focusable | focusable | | grouping:Note
516 | radio button | F sharp    | focusable | focusable | | grouping:Note
517 | radio button | G          | focusable | focusable | | grouping:Note
518 | radio button | G sharp    | focusable | focusable | | grouping:Note
519 | radio button | A          | focusable | focused,checked,focusable | | grouping:Note
520 | radio button | A sharp    | focusable | focusable | | grouping:Note
521 | radio button | B          | focusable | focusable | | grouping:Note
-1  | client       | A4 tuning: | focusable | focusable | | ?:?
600 | combo box    | A4 tuning  | focusable | focusable | 440Hz | ?:?
522 | push button  | Reset      | focusable | focusable | | ?:?
601 | status bar   | C 5, 523.25 Hz / A 3, 220.00 Hz | focusable | focusable | C 5, 523.25 Hz / A 3, 220.00 Hz | ?:?
-1  | client       | Temperament: | focusable | focusable | | ?:?
602 | combo box    | Temperament | focusable | focusable | Equal | ?:?
-1  | client       | Key:       | focusable | focusable | | ?:?
603 | combo box    | Key        | focusable | focusable | C | ?:? | The note the temperament is built on; no effect with Equal
-1  | client       | Sound:     | focusable | focusable | | ?:?
604 | combo box    | Sound      | focusable | focusable | Sine | ?:?
TABLE
)

# The tree as the probe prints it, with the state of column COLUMN (4: at start, 5: after).
expected_tree() {
    awk -F' *[|] *' -v state="$1" 'BEGIN { OFS = "\t" }
        function at(field, parts) { return split(field, parts, " / ") > 1 ? parts[state - 3] : field }
        { line = $1 OFS $2 OFS at($3) OFS $state OFS at($6) OFS $7; if (NF > 7) line = line OFS $8; print line }' \
        <<<"$tree_table"
}

check_tree() {
    wl_probe tree "$caption" >"$work/tree.$1"
    diff -u <(expected_tree "$2") "$work/tree.$1" >"$work/tree.$1.diff" || {
        cat "$work/tree.$1.diff"
        check_fail "the controls read $1 differ from the table"
        return
    }
    echo "tree $1: $(grep -c 'radio button' "$work/tree.$1") radio buttons as expected"
}

# KEYS | what the hook hears after them, read from each event's object (name, state, value);
# events separated by ";".
# A key under Equal, a voice and Werckmeister III with A chosen change no pitch: the readout
# stays silent. On G, A-E is one of the four fifths narrowed by a quarter of the Pythagorean
# comma: E3 is 220 x 3/4 x (524288/531441)^(1/4) = 164.442 Hz, 3.9 cents below equal.
steps=(
    "Tab Tab space | state 503	Octave 5	focusable	;state 501	Octave 3	focused,checked,focusable	;value 601	C 3, 130.81 Hz	focusable	C 3, 130.81 Hz"
    "Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space | state 510	C	focusable	;state 519	A	focused,checked,focusable	;value 601	A 3, 220.00 Hz	focusable	A 3, 220.00 Hz"
    "Tab Tab Tab Down | value 600	A4 tuning	focused,focusable	441Hz;value 601	A 3, 220.50 Hz	focusable	A 3, 220.50 Hz"
    "Tab Return | value 600	A4 tuning	focusable	440Hz;value 601	A 3, 220.00 Hz	focusable	A 3, 220.00 Hz"
    "Tab Tab Tab Tab Right | value 200	Amplitude	focused,focusable	34%"
    "shift+Tab shift+Tab g | value 603	Key	focused,focusable	G"
    "shift+Tab w | value 602	Temperament	focused,focusable	Werckmeister III"
    "Tab Tab b | value 604	Sound	focused,focusable	Bright"
    "Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space | state 519	A	focusable	;state 514	E	focused,checked,focusable	;value 601	E 3, 164.44 Hz, minus 3.9 cents	focusable	E 3, 164.44 Hz, minus 3.9 cents"
)

display_start_x || check_abort "no X server"
rig_start_server 48000 || check_abort "no sound server"
wl_start_app
wl_wait_window "$caption" 20 >/dev/null || check_abort "no window within 20 s"
sleep 0.5
check_tree "at start" 4

# Straight into the file: a filter in between would hold the lines back.
timeout 60 wine "$QUELLET_PROBE" events "$caption" 50 </dev/null >"$work/events.crlf" 2>/dev/null &
watcher=$!
harness_at_exit kill "$watcher"
heard_events() { tr -d '\r' <"$work/events.crlf" | sed 1d; }
for ((i = 0; i < 100; i++)); do
    grep -q '^ready' "$work/events.crlf" && break
    sleep 0.1
done
grep -q '^ready' "$work/events.crlf" || check_abort "the probe's event hook did not come up"

heard=0
for ((s = 0; s < ${#steps[@]}; s++)); do
    keys=${steps[s]%% | *}
    want=${steps[s]#* | }
    # shellcheck disable=SC2086  # the keys are words
    wl_keys $keys
    sleep 1
    [ "$s" = 1 ] && check_tree "after Octave 3 and A" 5
    count=$(tr ';' '\n' <<<"$want" | wc -l)
    got=$(heard_events | sed -n "$((heard + 1)),$((heard + count))p")
    heard=$((heard + count))
    if [ "$got" = "$(tr ';' '\n' <<<"$want")" ]; then
        echo "after $keys: heard $(tr '\t' ' ' <<<"$got" | paste -sd ';')"
    else
        check_fail "after $keys: heard '$(tr '\t' ' ' <<<"$got" | paste -sd ';')', expected '$(tr '\t' ' ' <<<"$want")'"
    fi
done
extra=$(heard_events | sed -n "$((heard + 1)),\$p")
[ -z "$extra" ] || check_fail "events beyond the expected ones: $(paste -sd ';' <<<"$extra")"

wl_close_request
check_finish
