// What the record of the mixer's writes keeps for the closing summary of the trace: the most and
// the least blocks left queued (the fill after each open left out of the least), and which
// writes came late after the mixer became due.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "audio_trace.h"

namespace {

// One event of the mixer: a wait, a write that left `blocks` queued, or a new stream.
struct Step {
    enum Kind { WAIT, WRITE, OPEN } kind;
    int64_t blocks = 0;
};

Step written(int64_t blocks) { return {Step::WRITE, blocks}; }
constexpr Step WAITED = {Step::WAIT, 0};
constexpr Step OPENED = {Step::OPEN, 0};

struct KeptCase {
    const char* what;
    std::vector<Step> steps;
    int64_t writes, keptMax, keptMin;
};

const KeptCase KEPT[] = {
    {"the fill, then steady",
     {written(1), written(2), WAITED, written(2), WAITED, written(2)},
     4,
     2,
     2},
    {"no wait: all fill, no least", {written(1), written(2)}, 2, 2, 0},
    {"the most from the fill", {written(3), WAITED, written(2), WAITED, written(2)}, 3, 3, 2},
    {"a dip once steady",
     {written(1), WAITED, written(2), WAITED, written(1), WAITED, written(2)},
     4,
     2,
     1},
    {"steady holds without a wait", {written(1), WAITED, written(2), written(1)}, 3, 2, 1},
    {"a reopen's fill left out",
     {written(1), WAITED, written(2), OPENED, written(1), written(2), WAITED, written(2)},
     5,
     2,
     2},
    {"the least kept across a reopen",
     {written(1), WAITED, written(1), OPENED, written(1), WAITED, written(2)},
     4,
     2,
     1},
};

TEST(MixerRecordTest, KeptCountsForEachRun) {
    for (const KeptCase& c : KEPT) {
        SCOPED_TRACE(c.what);
        MixerRecord r;
        noteOpened(r);
        for (const Step& s : c.steps) {
            if (s.kind == Step::WAIT) noteWaited(r);
            if (s.kind == Step::WRITE) noteWrite(r, s.blocks);
            if (s.kind == Step::OPEN) noteOpened(r);
        }
        EXPECT_EQ(r.writes, c.writes);
        EXPECT_EQ(r.keptMax, c.keptMax);
        EXPECT_EQ(r.keptMin, c.keptMin);
    }
}

TraceClock::time_point at(int64_t us) {
    return TraceClock::time_point{} + std::chrono::seconds(1) + std::chrono::microseconds(us);
}

constexpr int64_t NOT_DUE = -1;

// Each write: when the mixer was found due since the last one (the first and, to show that only
// it counts, a later one; NOT_DUE for none), when it wrote.
struct LateWrite {
    int64_t dueUs, dueAgainUs, writeUs;
};

struct LateCase {
    const char* what;
    std::vector<LateWrite> writes;
    int64_t late;
};

constexpr int64_t LIMIT_US = 42000;

const LateCase LATE[] = {
    {"at the limit", {{0, NOT_DUE, LIMIT_US}}, 0},
    {"a microsecond past it", {{0, NOT_DUE, LIMIT_US + 1}}, 1},
    {"due twice: the first counts", {{0, 30000, 50000}}, 1},
    {"never due", {{NOT_DUE, NOT_DUE, 500000}}, 0},
    {"the write ends being due", {{0, NOT_DUE, 1000}, {NOT_DUE, NOT_DUE, 500000}}, 0},
    {"each late write counted", {{0, NOT_DUE, 50000}, {60000, NOT_DUE, 200000}}, 2},
};

TEST(MixerRecordTest, LateWritesAfterDue) {
    for (const LateCase& c : LATE) {
        SCOPED_TRACE(c.what);
        MixerRecord r;
        noteOpened(r);
        for (const LateWrite& w : c.writes) {
            if (w.dueUs != NOT_DUE) noteDue(r, at(w.dueUs));
            if (w.dueAgainUs != NOT_DUE) noteDue(r, at(w.dueAgainUs));
            noteIfLate(r, at(w.writeUs), std::chrono::microseconds(LIMIT_US));
            noteWrite(r, 2);
        }
        EXPECT_EQ(r.late, c.late);
    }
}

}  // namespace
