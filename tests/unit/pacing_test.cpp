// The pacing chosen for the buffers PulseAudio 16 and PipeWire 0.3.65 (pipewire-pulse) granted
// the stream at 48 kHz, s16 mono, read back with pa_stream_get_buffer_attr, and for the edges
// of the arithmetic; then what the mixer does at each report the server makes on such a buffer,
// and what the trace counts of it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>

#include "pacing.h"
#include "tone_state.h"

// Failures name the mode.
void PrintTo(PacingMode mode, std::ostream* out) {
    *out << (mode == PacingMode::TIMED ? "TIMED" : "REQUEST");
}

void PrintTo(Pace pace, std::ostream* out) {
    const char* names[] = {"WRITE", "WAIT", "WAIT_UNTIL", "QUERY"};
    *out << names[static_cast<int>(pace)];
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

// At 48 kHz, s16 mono: 96000 bytes a second, a block (8192 bytes) in 85.33 ms.
constexpr double BYTES_PER_SECOND = 96000;
constexpr int64_t BLOCK = 8192;
constexpr double BLOCK_MS = BLOCK * 1000 / BYTES_PER_SECOND;
constexpr int64_t UNKNOWN = WRITABLE_UNKNOWN;
constexpr std::optional<int64_t> UNREADABLE;

constexpr Pace WRITE = Pace::WRITE;
constexpr Pace WAIT = Pace::WAIT;
constexpr Pace WAIT_UNTIL = Pace::WAIT_UNTIL;
constexpr Pace QUERY = Pace::QUERY;

struct Grant {
    uint32_t tlength, minreq, prebuf;
};

// What we ask for, granted as asked: request pacing, target one block.
constexpr Grant ASKED = {16384, 4096, 12290};
// PULSE_LATENCY_MSEC=60 and =1 on PulseAudio: buffers below a block, timed pacing, target one
// block.
constexpr Grant PA_60_MS = {4320, 1440, 2882};
constexpr Grant PA_1_MS = {96, 24, 74};
// PULSE_LATENCY_MSEC=300: three blocks kept, target two, the server asking at 22080.
constexpr Grant PA_300_MS = {24000, 1920, 22082};

const PacingClock::time_point T0 = PacingClock::time_point{} + std::chrono::seconds(1);

PacingClock::time_point at(double ms) {
    return T0 + std::chrono::duration_cast<PacingClock::duration>(
                    std::chrono::duration<double, std::milli>(ms));
}

double msAfterT0(PacingClock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - T0).count();
}

// A stream opened on `grant` at 0 ms, `written` bytes written then, and perhaps a timing reply.
struct History {
    Grant grant;
    int64_t written;
    double replyMs;  // the timing reply's time, or below 0 for none
    std::optional<int64_t> replyLevel;
    bool queryPending;  // a timing query asked and not answered
};

Pacing play(const History& h) {
    Pacing p;
    pacingGranted(p, h.grant.tlength, h.grant.minreq, h.grant.prebuf, S16_MONO, BYTES_PER_SECOND);
    pacingOpened(p, T0);
    if (h.written > 0) pacingWrote(p, h.written, T0);
    if (h.replyMs >= 0) pacingMeasured(p, h.replyLevel, at(h.replyMs));
    p.queryPending = h.queryPending;
    return p;
}

struct ReportCase {
    const char* what;
    History history;
    int64_t writable;  // what the server reports writable at the turn
    double nowMs;
    Pace pace;
    double untilMs;  // WAIT_UNTIL's end
};

constexpr double NO_UNTIL = 0;

// History: grant, bytes written at 0 ms, the timing reply's time (-1: none) and level, a query
// pending.
// clang-format off
const ReportCase REPORTS[] = {
    // Request pacing: the server's own count decides, the clock never.
    {"asked: the server asks a block",         {ASKED, 2 * BLOCK, -1, {}, false}, BLOCK,     90,  WRITE, NO_UNTIL},
    {"asked: empty",                           {ASKED, 0,         -1, {}, false}, 16384,     0,   WRITE, NO_UNTIL},
    {"asked: a byte short of a block",         {ASKED, 2 * BLOCK, -1, {}, false}, BLOCK - 1, 90,  WAIT,  NO_UNTIL},
    {"asked: half a block asked",              {ASKED, 2 * BLOCK, -1, {}, false}, 4096,      45,  WAIT,  NO_UNTIL},
    {"asked: nothing asked, long after",       {ASKED, 2 * BLOCK, -1, {}, false}, 0,         500, WAIT,  NO_UNTIL},
    {"asked: writable unknown",                {ASKED, 2 * BLOCK, -1, {}, false}, UNKNOWN,   500, WAIT,  NO_UNTIL},
    {"300 ms: two blocks left queued",         {PA_300_MS, 3 * BLOCK, -1, {}, false}, 24000 - 2 * BLOCK,     90, WRITE, NO_UNTIL},
    {"300 ms: a byte more than two",           {PA_300_MS, 3 * BLOCK, -1, {}, false}, 24000 - 2 * BLOCK - 1, 90, WAIT,  NO_UNTIL},
    // Timed pacing on the small buffers of PULSE_LATENCY_MSEC: the server asks only when nearly
    // empty, so the mixer waits by the clock for the level to fall to one block...
    {"60 ms: two written, one to play",        {PA_60_MS, 2 * BLOCK, -1, {}, false}, 0, 10, WAIT_UNTIL, BLOCK_MS},
    {"1 ms: two written, one to play",         {PA_1_MS,  2 * BLOCK, -1, {}, false}, 0, 50, WAIT_UNTIL, BLOCK_MS},
    {"60 ms: a reply shows more than written", {PA_60_MS, BLOCK, 5, 2 * BLOCK, false},   0, 5,  WAIT_UNTIL, 5 + BLOCK_MS},
    {"60 ms: a byte above the tolerance",      {PA_60_MS, BLOCK + BLOCK / 32 + 1, -1, {}, false}, 0, 0, WAIT_UNTIL,
                                                                                      (BLOCK / 32 + 1) * 1000 / BYTES_PER_SECOND},
    // ... then asks the server, for a stalled sink plays nothing whatever the clock says ...
    {"60 ms: due by the clock, not measured",  {PA_60_MS, 2 * BLOCK, -1, {}, false},   0, 90, QUERY, NO_UNTIL},
    {"60 ms: due, a query already asked",      {PA_60_MS, 2 * BLOCK, -1, {}, true},    0, 90, WAIT,  NO_UNTIL},
    {"60 ms: within the tolerance, by clock",  {PA_60_MS, BLOCK + BLOCK / 32, -1, {}, false}, 0, 0, QUERY, NO_UNTIL},
    // ... and writes on its reply while the reply is fresh.
    {"60 ms: the reply shows the target",      {PA_60_MS, 2 * BLOCK, 90, BLOCK, false}, 0, 90,  WRITE, NO_UNTIL},
    {"60 ms: reply within the tolerance",      {PA_60_MS, 2 * BLOCK, 90, BLOCK + BLOCK / 32, false}, 0, 90, WRITE, NO_UNTIL},
    {"60 ms: the reply 10 ms old",             {PA_60_MS, 2 * BLOCK, 90, BLOCK, false}, 0, 100, WRITE, NO_UNTIL},
    {"60 ms: the reply 11 ms old",             {PA_60_MS, 2 * BLOCK, 90, BLOCK, false}, 0, 101, QUERY, NO_UNTIL},
    {"60 ms: stalled sink, two blocks still",  {PA_60_MS, 2 * BLOCK, 90, 2 * BLOCK, false}, 0, 90, WAIT_UNTIL, 90 + BLOCK_MS},
    {"60 ms: read index past the write index", {PA_60_MS, 2 * BLOCK, 90, -4096, false}, 0, 90,  WRITE, NO_UNTIL},
    // An unreadable reply: the clock's level stands in for it, as good as measured.
    {"60 ms: unreadable reply, still above",   {PA_60_MS, 2 * BLOCK, 20, UNREADABLE, false}, 0, 20, WAIT_UNTIL, BLOCK_MS},
    {"60 ms: unreadable reply, at the target", {PA_60_MS, 2 * BLOCK, 90, UNREADABLE, false}, 0, 90, WRITE, NO_UNTIL},
    // The server asking for data decides in timed pacing too; unknown leaves it to the clock.
    {"60 ms: the server asks, nothing queued", {PA_60_MS, 0, -1, {}, false},         4320,    0,  WRITE, NO_UNTIL},
    {"1 ms: the server asks its whole buffer", {PA_1_MS, 2 * BLOCK, -1, {}, false},  96,      10, WRITE, NO_UNTIL},
    {"60 ms: writable unknown, fresh open",    {PA_60_MS, 0, -1, {}, false},         UNKNOWN, 0,  WRITE, NO_UNTIL},
};
// clang-format on

TEST(PacingTest, DecisionForEachServerReport) {
    for (const ReportCase& c : REPORTS) {
        SCOPED_TRACE(c.what);
        const Pacing p = play(c.history);
        const PaceDecision d = paceNow(p, c.writable, at(c.nowMs));
        EXPECT_EQ(d.pace, c.pace);
        if (c.pace == WAIT_UNTIL) {
            EXPECT_NEAR(msAfterT0(d.until), c.untilMs, 0.001);
        }
    }
}

// A regrant (a move to another sink, new attributes) changes the pacing, never the level known:
// the blocks already queued still have to play.
TEST(PacingTest, RegrantKeepsTheLevel) {
    Pacing p = play({ASKED, 2 * BLOCK, -1, {}, false});
    pacingGranted(p, PA_60_MS.tlength, PA_60_MS.minreq, PA_60_MS.prebuf, S16_MONO,
                  BYTES_PER_SECOND);
    const PaceDecision d = paceNow(p, 0, at(10));
    EXPECT_EQ(d.pace, WAIT_UNTIL);
    EXPECT_NEAR(msAfterT0(d.until), BLOCK_MS, 0.001);
}

// What the trace counts of a write: the blocks the write left queued (a block counted while
// more than a quarter of it is), and the time after due at which a write is late.
struct WriteCase {
    const char* what;
    History history;
    int64_t writable;  // the server's report just before the write
    double nowMs;
    int64_t blocks;  // queued after the write
};

// clang-format off
const WriteCase WRITES[] = {
    {"asked: one block left, one written",     {ASKED, 2 * BLOCK, -1, {}, false}, BLOCK,                 90,  2},
    {"asked: the first write",                 {ASKED, 0,         -1, {}, false}, 16384,                 0,   1},
    {"asked: a quarter block left",            {ASKED, 2 * BLOCK, -1, {}, false}, 16384 - BLOCK / 4,     150, 1},
    {"asked: a byte more than a quarter",      {ASKED, 2 * BLOCK, -1, {}, false}, 16384 - BLOCK / 4 - 1, 150, 2},
    {"asked: nothing asked yet",               {ASKED, 0,         -1, {}, false}, 0,                     0,   3},
    {"300 ms: two left",                       {PA_300_MS, 3 * BLOCK, -1, {}, false}, 24000 - 2 * BLOCK, 90,  3},
    // Timed pacing: above tlength only the clock knows the level.
    {"60 ms: by the clock, one block left",    {PA_60_MS, 2 * BLOCK, 90, BLOCK, false}, 0,       90,  2},
    {"60 ms: by the clock, run down to none",  {PA_60_MS, 2 * BLOCK, -1, {}, false},    0,       500, 1},
    {"60 ms: writable unknown",                {PA_60_MS, 2 * BLOCK, -1, {}, false},    UNKNOWN, 0,   3},
    {"60 ms: the server asks",                 {PA_60_MS, 2 * BLOCK, -1, {}, false},    4320,    500, 1},
};
// clang-format on

TEST(PacingTest, BlocksQueuedAfterEachWrite) {
    for (const WriteCase& c : WRITES) {
        SCOPED_TRACE(c.what);
        const Pacing p = play(c.history);
        EXPECT_EQ(blocksQueued(p, levelBeforeWrite(p, c.writable, at(c.nowMs)) + BLOCK), c.blocks);
    }
}

TEST(PacingTest, LateAfterTheWriteRequestInterval) {
    const struct {
        Grant grant;
        long long limitMs;
    } cases[] = {
        {ASKED, 42},      // minreq 4096: 42.7 ms
        {PA_300_MS, 20},  // 1920: 20 ms
        {PA_60_MS, 15},   // 1440: 15 ms
        {PA_1_MS, 10},    // 24 bytes: at least LEVEL_FRESH
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grant.tlength);
        const Pacing p = play({c.grant, 0, -1, {}, false});
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(writeInterval(p)).count(),
                  c.limitMs);
    }
}

}  // namespace
