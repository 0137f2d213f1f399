// The audio trace of the desktop backends, and the record of what their mixer did.
// QUELLET_AUDIO_TRACE (any value but empty or 0) in the environment prints on standard error
// one line per event, each "audio: " TEXT " (" MS " ms)", MS the time since traceBegin (at
// audioInit). Each backend lists its own lines in its header; the tests read them, so keep
// their form.
#pragma once

#include <chrono>
#include <cstdint>

// At audioInit: reads the setting and starts the trace's clock.
void traceBegin();

bool tracing();

// printf-like; one write per line, so that another thread's output never lands inside it.
void trace(const char* format, ...);

using TraceClock = std::chrono::steady_clock;

// What the mixer did, measured, over the whole run (reopens included); the mixer thread's (the
// Linux backend's under its mainloop lock), read at the close once the mixer has ended.
struct MixerRecord {
    int64_t writes = 0;
    int64_t late = 0;  // writes that came too long after the mixer became due
    int64_t underflows = 0;
    // The blocks queued right after each write: the most over every write (the fill after an
    // open only rises to the count kept), the least over the writes from the mixer's first wait
    // after an open on, so that the fill is left out (0 when there were none).
    int64_t keptMax = 0;
    int64_t keptMin = 0;
    bool hasMin = false;
    // Since the open: whether the mixer has waited (its fill is over). Since the last write:
    // whether and since when it may write, and whether it waited.
    bool settled = false;
    bool due = false;
    TraceClock::time_point dueAt;
    bool waited = false;
};

// A stream (re)opened: its fill comes first.
void noteOpened(MixerRecord& r);

// The pacing found the mixer free to write at `now`; the first time since the last write is
// when it became due.
void noteDue(MixerRecord& r, TraceClock::time_point now);

// The mixer waits for room.
void noteWaited(MixerRecord& r);

// Before noteWrite: a write at `now` more than `limit` after the mixer became due is late (and
// traced "late write, D ms after due (limit X ms)").
void noteIfLate(MixerRecord& r, TraceClock::time_point now, TraceClock::duration limit);

// A block written that left `blocksQueued` of ours queued.
void noteWrite(MixerRecord& r, int64_t blocksQueued);

// The stream ran out ("underflow").
void noteUnderflow(MixerRecord& r);
