#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/deps/*.txt (one a line, # starts a comment)
# that are not installed yet; with arguments, only those of the lists named (e.g. `run` for
# scripts/deps/run.txt). Runs apt-get as root, through sudo when not root, and updates
# the package index only when something is missing. Without arguments it also installs the
# web build's npm tools (install-npm-tools.sh). Shared by scripts/run and scripts/test.
set -euo pipefail

deps_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/deps"

if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    echo "install-deps: this needs a Debian system with apt-get and dpkg-query (Debian 12)" >&2
    exit 1
fi

shopt -s nullglob
if [ $# -gt 0 ]; then
    lists=()
    for name in "$@"; do
        [ -f "$deps_dir/$name.txt" ] || { echo "install-deps: no list $deps_dir/$name.txt" >&2; exit 1; }
        lists+=("$deps_dir/$name.txt")
    done
else
    lists=("$deps_dir"/*.txt)
fi
if [ ${#lists[@]} -eq 0 ]; then
    echo "install-deps: no package lists in $deps_dir" >&2
    exit 1
fi

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "${lists[@]}" | grep -v '^$' | sort -u)

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done

npm_tools() {
    if [ $# -eq 0 ]; then bash "$deps_dir/../lib/install-npm-tools.sh"; fi
}

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all ${#wanted[@]} packages are installed"
    npm_tools "$@"
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: run this as root, or install sudo" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
# Waits for a dpkg lock held by another apt run instead of failing at once.
apt=("${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300)
"${apt[@]}" update
"${apt[@]}" install -y "${missing[@]}"
npm_tools "$@"
