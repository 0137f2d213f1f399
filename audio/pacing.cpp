/*
 * Turns a server's granted buffer into a block count, a queue level and a pacing mode by integer
 * arithmetic alone, keeping no state between calls.
 */
#include "pacing.h"

#include <algorithm>

#include "audio_output.h"
#include "tone_state.h"

GrantPacing pacingForGrant(uint32_t tlength, uint32_t minreq, uint32_t prebuf, uint32_t frameBytes) {
    GrantPacing p;
    p.blocks = MIX_BUFFER_COUNT;
    if (frameBytes == 0) return p;
    const int64_t block = static_cast<int64_t>(MIX_BLOCK_FRAMES) * frameBytes;
    // Widened to signed 64 bits before subtracting, so a minreq above tlength clamps to 0 instead
    // of wrapping.
    const int64_t askedAt = std::max<int64_t>(0, static_cast<int64_t>(tlength) - minreq);
    const int64_t wanted = std::max<int64_t>(askedAt, prebuf == GRANT_UNSET ? 0 : prebuf);
    p.blocks = std::max<int64_t>(MIX_BUFFER_COUNT, (wanted + block - 1) / block);
    p.levelTarget = (p.blocks - 1) * block;
    p.mode = askedAt < p.levelTarget ? PacingMode::TIMED : PacingMode::REQUEST;
    return p;
}
