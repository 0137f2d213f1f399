#!/usr/bin/env bash
# shellcheck source-path=SCRIPTDIR
# windows-docs.sh DIR: README.txt (with the version) and LICENSE.txt for the Windows zip and
# installer, with the CRLF line ends that Windows editors expect.
set -euo pipefail
dir=${1:?output directory}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=../../scripts/lib/identity.sh
source "$root/scripts/lib/identity.sh"
version=$(identity_value QUELLET_VERSION)
crlf() { sed -e 's/\r$//' -e 's/$/\r/'; }
sed "s/@VERSION@/$version/g" "$here/README.txt" | crlf >"$dir/README.txt"
crlf <"$root/LICENSE" >"$dir/LICENSE.txt"
