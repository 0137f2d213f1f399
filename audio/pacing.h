// How the Linux stream paces its writes on a buffer whose server grants sizes of its own choosing:
// how many blocks stay queued, and at each turn whether the mixer may write a block now, from
// what the server reports (the writable size, a measured level) and the time. Platform-free and
// given the time, never reading a clock: the unit tests play the server's reports in every build.
//
// The mixer writes a block whenever the server's queue holds at most `levelTarget` bytes, one
// block less than those kept. The level is read at each write request (tlength minus what the
// server asks for). Where the server would ask only below the target (a buffer smaller than
// about a block), the pacing is timed: the mixer reads the level itself with a timing query when
// it is due to fall to the target, so that a whole block stays queued while the next one is
// rendered. A level, unlike a count of requests, loses nothing that came before the mixer waited
// and has no maximum to drop grants at.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// A buffer attribute the server left to itself (libpulse's (uint32_t) -1).
constexpr uint32_t GRANT_UNSET = UINT32_MAX;
// The writable size when the server could not tell it (libpulse's (size_t) -1).
constexpr int64_t WRITABLE_UNKNOWN = -1;

// Timed pacing: a measured level counts as current for this long (and the trace takes it as the
// shortest write-request interval).
constexpr auto LEVEL_FRESH = std::chrono::milliseconds(10);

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

using PacingClock = std::chrono::steady_clock;

// What the mixer knows of the server's queue: fixed by the granted buffer, then kept up by the
// server's reports and the mixer's own writes.
struct Pacing {
    int64_t tlength = 0;
    int64_t minreq = 0;
    int64_t levelTarget = 0;  // write while the queue holds at most this many bytes
    int64_t blockBytes = 0;
    bool timed = false;  // the server asks too late: measure the level
    double bytesPerSecond = 1;
    // Timed pacing: the level at `levelAt`, measured by a timing query or estimated from our
    // own writes; it falls at the stream's rate from then on.
    int64_t level = 0;
    PacingClock::time_point levelAt;
    bool measured = false;
    bool queryPending = false;
};

enum class Pace {
    WRITE,       // room for a block now
    WAIT,        // until the server reports something
    WAIT_UNTIL,  // until the clock says the level is down to the target
    QUERY,       // due by the clock: ask the server for its level (queryPending), then wait
};

struct PaceDecision {
    Pace pace = Pace::WAIT;
    PacingClock::time_point until;  // for WAIT_UNTIL
};

// The stream is ready and nothing is written yet: the level is 0, as good as measured.
void pacingOpened(Pacing& p, PacingClock::time_point now);

// Takes the buffer granted (at the open, at a move, at new attributes); the level known stays.
// Sizes in bytes; returns the grant's pacing, for the trace.
GrantPacing pacingGranted(Pacing& p, uint32_t tlength, uint32_t minreq, uint32_t prebuf,
                          uint32_t frameBytes, double bytesPerSecond);

// The level by the clock: the last one known, run down at the stream's rate, never below 0.
int64_t levelNow(const Pacing& p, PacingClock::time_point now);

// Whether the mixer may write a block now, from the writable size the server reports (or
// WRITABLE_UNKNOWN) at `now`.
PaceDecision paceNow(const Pacing& p, int64_t writable, PacingClock::time_point now);

// A timing reply: the queue's level (write index minus read index), or nothing where the
// reply was unreadable (then the clock's level is taken this once).
void pacingMeasured(Pacing& p, std::optional<int64_t> level, PacingClock::time_point now);

// A block of `bytes` written at `now`.
void pacingWrote(Pacing& p, int64_t bytes, PacingClock::time_point now);

// The queue's level just before a write. Where the server has asked for data its own count is
// exact; a level above tlength (timed pacing) only the clock knows.
int64_t levelBeforeWrite(const Pacing& p, int64_t writable, PacingClock::time_point now);

// The write-request interval: the playing time of minreq, at least LEVEL_FRESH. A mixer woken
// this long after it became due found the queue below its target by more than the server asks
// for at once.
PacingClock::duration writeInterval(const Pacing& p);

// How many blocks `level` bytes are, counting a block while more than a quarter of it is queued:
// the levels the pacing knows are coarser than bytes (a null sink asks in pieces of about a sixth
// of a block, a timing reply can lag by a graph cycle).
int64_t blocksQueued(const Pacing& p, int64_t level);
