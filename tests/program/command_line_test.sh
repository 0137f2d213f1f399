#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# The command lines of both programs: --help and --version answer on standard output and exit
# 0 without a window or a stream (no display needed); the window program ignores every other
# argument, Qt's own options included; the render tool refuses any other argument.
#   command_line_test.sh QUELLET QUELLET_RENDER
prog=$1
render=$2
# shellcheck source=../harness/harness.sh
. "$(dirname "$0")/../harness/harness.sh"
version=$(identity_value QUELLET_VERSION) || exit 1
runtime=$(mktemp -d)
harness_at_exit rm -rf "$runtime"

# A display without a server: the program gets past its own check for a display, so only Qt
# decides, and an honoured -platform offscreen would start it.
display=$(display_unused_x)

# name | program | arguments | exit code | a line the output must hold (grep -E) | stream
cases=(
    "version|$prog|--version|0|^quellet $version\$|stdout"
    "help|$prog|--help|0|^Usage: quellet |stdout"
    "help after other arguments|$prog|-x --help|0|--version  show the version|stdout"
    "Qt's -platform is ignored|$prog|-platform offscreen|1|Couldn't connect to a display|stderr"
    "Qt's -style and -stylesheet are ignored|$prog|-style Fusion -stylesheet /nonexistent|1|Couldn't connect to a display|stderr"
    "unknown arguments are ignored|$prog|--frobnicate 42|1|Couldn't connect to a display|stderr"
    "render tool version|$render|--version|0|^quellet-render $version\$|stdout"
    "render tool help|$render|--help|0|^  render K   render K blocks|stdout"
    "render tool: unknown option|$render|--frobnicate|2|^Usage: quellet-render|stderr"
    "render tool: a file name|$render|scenario.txt|2|unexpected argument 'scenario.txt'|stderr"
    "render tool: help with more|$render|--help extra|2|^Usage: quellet-render|stderr"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name program args want_rc pattern stream <<<"$entry"
    read -r -a argv <<<"$args"
    # No sound server either: PULSE_SERVER points into the empty runtime directory.
    env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$display" XDG_RUNTIME_DIR="$runtime" \
        PULSE_SERVER="unix:$runtime/none" \
        timeout 20 "$program" "${argv[@]}" >"$runtime/stdout" 2>"$runtime/stderr" </dev/null
    rc=$?
    if [ "$rc" -eq "$want_rc" ] && grep -qE -- "$pattern" "$runtime/$stream"; then
        echo "ok: $name"
    else
        check_fail "$name: exit code $rc (expected $want_rc), $stream lacks '$pattern':"
        cat "$runtime/stdout" "$runtime/stderr"
    fi
    # An answer goes to standard output only.
    if [ "$want_rc" -eq 0 ] && [ -s "$runtime/stderr" ]; then
        check_fail "$name: wrote to standard error:"
        cat "$runtime/stderr"
    fi
done
check_finish
