/*
 * Keeps an estimate of the bytes queued at the server and decides from it whether a block may go
 * now, has to wait or needs a fresh measurement. pacingGranted supplies the target, block size and
 * rate that the decisions rest on, and pacingOpened starts the level at 0. After that pacingWrote
 * and pacingMeasured move the level and its time together. paceNow changes nothing, so marking a
 * query as pending is left to its caller; pacingMeasured clears the mark.
 */
#include "pacing.h"

#include <algorithm>

#include "audio_output.h"
#include "tone_state.h"

GrantPacing pacingForGrant(uint32_t tlength, uint32_t minreq, uint32_t prebuf,
                           uint32_t frameBytes) {
    GrantPacing p;
    p.blocks = MIX_BUFFER_COUNT;
    if (frameBytes == 0) return p;
    const int64_t block = static_cast<int64_t>(MIX_BLOCK_FRAMES) * frameBytes;
    // Widened before subtracting, so a minreq above tlength gives 0 and not a huge unsigned value.
    const int64_t askedAt = std::max<int64_t>(0, static_cast<int64_t>(tlength) - minreq);
    const int64_t wanted = std::max<int64_t>(askedAt, prebuf == GRANT_UNSET ? 0 : prebuf);
    // Rounds up to whole blocks: 10000 bytes wanted with blocks of 4096 give 14095 / 4096 = 3,
    // raised to MIX_BUFFER_COUNT if that is more.
    p.blocks = std::max<int64_t>(MIX_BUFFER_COUNT, (wanted + block - 1) / block);
    p.levelTarget = (p.blocks - 1) * block;
    p.mode = askedAt < p.levelTarget ? PacingMode::TIMED : PacingMode::REQUEST;
    return p;
}

void pacingOpened(Pacing& p, PacingClock::time_point now) {
    p.level = 0;
    p.levelAt = now;
    p.measured = true;
}

GrantPacing pacingGranted(Pacing& p, uint32_t tlength, uint32_t minreq, uint32_t prebuf,
                          uint32_t frameBytes, double bytesPerSecond) {
    const GrantPacing g = pacingForGrant(tlength, minreq, prebuf, frameBytes);
    p.tlength = tlength;
    p.minreq = minreq;
    p.levelTarget = g.levelTarget;
    p.blockBytes = static_cast<int64_t>(MIX_BLOCK_FRAMES) * frameBytes;
    p.timed = g.mode == PacingMode::TIMED;
    p.bytesPerSecond = bytesPerSecond;
    return g;
}

int64_t levelNow(const Pacing& p, PacingClock::time_point now) {
    const double played = std::chrono::duration<double>(now - p.levelAt).count() * p.bytesPerSecond;
    return std::max<int64_t>(0, p.level - static_cast<int64_t>(played));
}

PaceDecision paceNow(const Pacing& p, int64_t writable, PacingClock::time_point now) {
    PaceDecision d;
    // A writable size of 0 decides nothing here, since the level may then be at tlength or above
    // it; timed pacing goes on to the clock.
    if (writable != WRITABLE_UNKNOWN && writable > 0 && p.tlength - writable <= p.levelTarget) {
        d.pace = Pace::WRITE;
        return d;
    }
    if (!p.timed) return d;
    // A level this close above the target is taken as reached (the block is then written a few
    // ms early, never late).
    const int64_t tolerance = p.blockBytes / 32;
    if (levelNow(p, now) > p.levelTarget + tolerance) {
        d.pace = Pace::WAIT_UNTIL;
        // The time the excess takes to play: 4096 bytes above the target at 192000 bytes per
        // second is about 21 ms after levelAt.
        d.until = p.levelAt +
                  std::chrono::duration_cast<PacingClock::duration>(std::chrono::duration<double>(
                      static_cast<double>(p.level - p.levelTarget) / p.bytesPerSecond));
        return d;
    }
    // Due by the clock; a suspended or stalled sink plays nothing, so only a level measured
    // just now may let the block go.
    if (p.measured && now - p.levelAt <= LEVEL_FRESH)
        d.pace = Pace::WRITE;
    else if (!p.queryPending)
        d.pace = Pace::QUERY;
    return d;
}

void pacingMeasured(Pacing& p, std::optional<int64_t> level, PacingClock::time_point now) {
    p.queryPending = false;
    // An unreadable reply still marks the level as measured, so the clock's estimate can release a
    // block and the mixer does not query forever.
    p.level = level ? std::max<int64_t>(0, *level) : levelNow(p, now);
    p.levelAt = now;
    p.measured = true;
}

void pacingWrote(Pacing& p, int64_t bytes, PacingClock::time_point now) {
    // levelNow needs the old levelAt, so the level is brought up to date before the time is
    // replaced.
    p.level = levelNow(p, now) + bytes;
    p.levelAt = now;
    // The sum is an estimate again, so the next block due by the clock needs a timing reply first.
    p.measured = false;
}

int64_t levelBeforeWrite(const Pacing& p, int64_t writable, PacingClock::time_point now) {
    return writable != WRITABLE_UNKNOWN && (writable > 0 || !p.timed) ? p.tlength - writable
                                                                      : levelNow(p, now);
}

PacingClock::duration writeInterval(const Pacing& p) {
    return std::max<PacingClock::duration>(
        LEVEL_FRESH,
        std::chrono::duration_cast<PacingClock::duration>(
            std::chrono::duration<double>(static_cast<double>(p.minreq) / p.bytesPerSecond)));
}

int64_t blocksQueued(const Pacing& p, int64_t level) {
    if (p.blockBytes <= 0) return 0;
    const int64_t counted = p.blockBytes / 4;
    // With blocks of 4096 bytes the allowance is 1024: a level of 5120 counts as 1 block, 5121 as
    // 2, and 1024 or less as none.
    return (std::max<int64_t>(0, level - counted) + p.blockBytes - 1) / p.blockBytes;
}
