// The pacing chosen for the buffers PulseAudio 16 and PipeWire 0.3.65 (pipewire-pulse) granted
// the stream at 48 kHz, s16 mono, read back with pa_stream_get_buffer_attr, and for the edges
// of the arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "pacing.h"
#include "tone_state.h"

// Failures name the mode.
void PrintTo(PacingMode mode, std::ostream* out) {
    *out << (mode == PacingMode::TIMED ? "TIMED" : "REQUEST");
}

namespace {

constexpr PacingMode REQUEST = PacingMode::REQUEST;
constexpr PacingMode TIMED = PacingMode::TIMED;
constexpr uint32_t S16_MONO = 2;

struct GrantCase {
    const char* what;
    uint32_t tlength, minreq, prebuf, frameBytes;
    int64_t blocks;
    PacingMode mode;
};

const GrantCase GRANTS[] = {
    // What we ask for (two blocks, half-block requests), granted as asked on both servers; also
    // PipeWire's quanta 64..1024 and PIPEWIRE_LATENCY.
    {"default", 16384, 4096, 12290, S16_MONO, 2, REQUEST},
    // PulseAudio, PULSE_LATENCY_MSEC=1, 5, 20, 60, 100, 200, 300, 1000.
    {"PA 1 ms", 96, 24, 74, S16_MONO, 2, TIMED},
    {"PA 5 ms", 360, 120, 242, S16_MONO, 2, TIMED},
    {"PA 20 ms", 1440, 480, 962, S16_MONO, 2, TIMED},
    {"PA and PW 60 ms", 4320, 1440, 2882, S16_MONO, 2, TIMED},
    {"PA and PW 100 ms", 6720, 1920, 4802, S16_MONO, 2, TIMED},
    {"PA 200 ms", 14400, 1920, 12482, S16_MONO, 2, REQUEST},
    {"PA 300 ms", 24000, 1920, 22082, S16_MONO, 3, REQUEST},
    {"PA 1000 ms", 91200, 1920, 89282, S16_MONO, 11, REQUEST},
    // PipeWire: 1 and 5 ms, 20 ms (then regranted 1536/512/962), 200, 300, 1000 ms; the graph
    // at quantum 8192.
    {"PW 1 and 5 ms", 1536, 512, 1026, S16_MONO, 2, TIMED},
    {"PW 20 ms", 1472, 512, 962, S16_MONO, 2, TIMED},
    {"PW 20 ms regranted", 1536, 512, 962, S16_MONO, 2, TIMED},
    {"PW 200 ms", 11520, 1920, 9602, S16_MONO, 2, REQUEST},
    {"PW 300 ms", 16320, 1920, 14402, S16_MONO, 2, REQUEST},
    {"PW 1000 ms", 79616, 1920, 77698, S16_MONO, 10, REQUEST},
    {"PW quantum 8192", 24576, 4096, 12290, S16_MONO, 3, REQUEST},
    // Edges. The server asks exactly at the one-block target, and a byte below it.
    {"asked at the target", 12288, 4096, 0, S16_MONO, 2, REQUEST},
    {"asked a byte below", 12287, 4096, 0, S16_MONO, 2, TIMED},
    // Exactly two blocks wanted, and a byte more (by prebuf, by the request level).
    {"prebuf two blocks", 16384, 16384, 16384, S16_MONO, 2, TIMED},
    {"prebuf a byte more", 16384, 16384, 16385, S16_MONO, 3, TIMED},
    {"asked a byte more", 16385, 0, 0, S16_MONO, 3, REQUEST},
    {"odd sizes", 24577, 4097, 20481, S16_MONO, 3, REQUEST},
    // Left to the server, prebuf is no size; minreq above tlength asks from empty.
    {"prebuf unset", 16384, 4096, GRANT_UNSET, S16_MONO, 2, REQUEST},
    {"minreq above tlength", 4096, 8192, 0, S16_MONO, 2, TIMED},
    {"nothing granted", 0, 0, 0, S16_MONO, 2, TIMED},
    {"largest", UINT32_MAX - 1, 0, 0, S16_MONO, 524288, REQUEST},
    // The block is counted in frames of the stream's own size.
    {"default at 4 bytes a frame", 16384, 4096, 12290, 4, 2, TIMED},
    {"odd frame size 3", 24576, 0, 0, 3, 2, REQUEST},
    {"no frame size", 16384, 4096, 12290, 0, 2, TIMED},
};

TEST(PacingTest, BlocksKeptAndModeForEachGrant) {
    for (const GrantCase& c : GRANTS) {
        SCOPED_TRACE(c.what);
        const GrantPacing p = pacingForGrant(c.tlength, c.minreq, c.prebuf, c.frameBytes);
        EXPECT_EQ(p.blocks, c.blocks);
        EXPECT_EQ(p.mode, c.mode);
        // The mixer writes while one block less than those kept is queued.
        EXPECT_EQ(p.levelTarget, (c.blocks - 1) * int64_t{MIX_BLOCK_FRAMES} * c.frameBytes);
    }
}

}  // namespace
