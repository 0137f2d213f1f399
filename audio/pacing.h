// How many blocks the mixer keeps queued on a stream whose server grants a buffer of its own
// choosing, and how it learns the queue's level. Platform-free: the Linux backend feeds it the
// granted buffer (pa_stream_get_buffer_attr) at start and after every regrant.
#pragma once

#include <cstdint>

// A buffer attribute the server left to itself (libpulse's (uint32_t) -1).
constexpr uint32_t GRANT_UNSET = UINT32_MAX;

enum class PacingMode {
    REQUEST,  // the server asks for data at or above the target: its write requests tell the level
    TIMED,    // it would ask only below the target: the mixer queries the level when it is due
};

struct GrantPacing {
    int64_t blocks = 0;       // whole blocks kept queued
    int64_t levelTarget = 0;  // write a block while the queue holds at most this many bytes
    PacingMode mode = PacingMode::TIMED;
};

// blocks = max(MIX_BUFFER_COUNT, ceil(max(prebuf, tlength - minreq) / block)), levelTarget =
// blocks - 1 whole blocks; request pacing where the server asks (tlength - minreq) at or above
// the target. tlength - minreq is the level at which the server starts asking and prebuf what
// it waits for before it plays, so a longer buffer asked for is honoured and playback always
// starts. Sizes in bytes; a block is MIX_BLOCK_FRAMES frames of frameBytes. A zero frame size
// has no blocks to count: the minimum, with the level measured.
GrantPacing pacingForGrant(uint32_t tlength, uint32_t minreq, uint32_t prebuf, uint32_t frameBytes);
