#!/usr/bin/env bash
# Installs the web build's development tools (eslint, axe-core, Lighthouse) into node_modules/
# with `npm ci`, exactly as package-lock.json pins them, unless node_modules/ already holds that
# lock's install. Needs node and npm (Debian's nodejs and npm packages); none of it ships in
# the page. Run by install-deps.sh when it installs every list (scripts/test does).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

stamp=node_modules/.quellet-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    echo "install-npm-tools: node_modules is current"
    exit 0
fi
if ! command -v node >/dev/null; then
    echo "install-npm-tools: node is missing (Debian's nodejs package)" >&2
    exit 1
fi
if ! command -v npm >/dev/null; then
    # Debian ships npm apart from node; other builds of node bring their own.
    if [ "$(id -u)" -eq 0 ]; then as_root=(); else as_root=(sudo); fi
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 \
        install -y npm
fi
echo "install-npm-tools: npm ci"
npm ci --no-audit --no-fund
echo "$want" >"$stamp"
