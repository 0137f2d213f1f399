#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The buffer PipeWire grants the stream: two blocks in flight (tlength 16384 bytes) requested
# half a block at a time (minreq 4096), and the stream's node at the graph's own rate. PipeWire
# enlarges the buffer by itself when it dislikes the request (a minreq of a whole block gets
# three blocks), which adds a block of latency to every change and no capture shows; so it is
# read back from the server (pw-dump, the pulse.attr.* properties pipewire-pulse publishes).
#
#   pipewire_buffer_test.sh DRIVER RATE
driver=$1 rate=$2
export RIG_SERVER=pipewire
# shellcheck source=driver_lib.sh
. "$(dirname "$0")/driver_lib.sh"

rig_start_server "$rate" || check_abort "no test server"
driver_start --play 1500
sleep 0.5
timeout 5 pw-dump >"$RIG_DIR/dump.json" 2>"$RIG_DIR/dump.log" ||
    check_fail "pw-dump: $(cat "$RIG_DIR/dump.log")"
driver_finish

"$HARNESS_PY" - "$RIG_DIR/dump.json" "$rate" <<'PY' || check_fail "the granted buffer differs"
import json
import sys

objects, rate = json.load(open(sys.argv[1])), int(sys.argv[2])
streams = [o["info"]["props"] for o in objects
           if (o.get("info") or {}).get("props", {}).get("media.name") == "Reference tone"]
if len(streams) != 1:
    print("%d streams named \"Reference tone\" on the server, 1 expected" % len(streams))
    sys.exit(1)
props = streams[0]
expected = {"pulse.attr.tlength": 16384, "pulse.attr.minreq": 4096, "node.rate": "1/%d" % rate}
ok = True
for key, want in expected.items():
    got = props.get(key)
    print("%s = %s (expected %s)" % (key, got, want))
    ok = ok and got == want
print("pulse.attr.prebuf = %s, node.latency = %s" % (props.get("pulse.attr.prebuf"),
                                                     props.get("node.latency")))
sys.exit(0 if ok else 1)
PY
check_finish
