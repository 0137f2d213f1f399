#!/usr/bin/env bash
# release_build.sh CHECKOUT DIR: clones CHECKOUT's HEAD into DIR/quellet and runs
# scripts/release there into DIR/dist; DIR/commit holds the commit it built.
set -euo pipefail
checkout=${1:?checkout} dir=${2:?work folder}
rm -rf "$dir"
mkdir -p "$dir"
git clone -q --no-hardlinks "$checkout" "$dir/quellet"
git -C "$dir/quellet" rev-parse HEAD >"$dir/commit"
started=$(date +%s)
"$dir/quellet/scripts/release" "$dir/dist"
echo "release built in $(($(date +%s) - started)) s from $(cat "$dir/commit")"
