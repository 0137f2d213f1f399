# shellcheck shell=bash
# identity_value NAME: the value of `set(NAME "value")` in cmake/identity.cmake, where the
# program's name and version are written once. Fails when the line is missing.
identity_value() {
    local file value
    file="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/cmake/identity.cmake"
    value=$(sed -n "s/^set($1 \"\\(.*\\)\")\$/\\1/p" "$file")
    [ -n "$value" ] || { echo "identity: no set($1 \"...\") in $file" >&2; return 1; }
    printf '%s\n' "$value"
}
