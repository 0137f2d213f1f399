// The hand-off between the control thread and a real mixer thread: no request is lost, and no
// block sees half of a change. Also built with ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "renderer.h"
#include "temperament.h"
#include "test_support.h"
#include "tone_state.h"
#include "voice.h"

namespace {

struct MixerRecord {
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::atomic<long> lostRequests{0};  // idle with a step or voice other than the pending one
    std::atomic<long> halfChanges{0};   // fade-in and glide levels disagree
};

void mixerBody(MixerRecord& record) {
    static int16_t block[MIX_BLOCK_FRAMES];
    while (!record.stop.load()) {
        withRenderHandoff([&] {
            // Inside the hand-off: whatever a setter wrote, it wrote whole.
            if (toneState.targetAmplitude.load() != toneState.fadeInAmplitude.load())
                record.halfChanges.fetch_add(1);
            renderBlock(block);
            // Idle after a block means every request has been carried out, so the step in
            // effect must be the pending one. A request overwritten by the renderer leaves it
            // behind.
            if (toneState.rampState.load() == RAMP_IDLE &&
                (toneState.phaseStep != toneState.pendingPhaseStep.load() ||
                 toneState.voice != toneState.pendingVoice.load()))
                record.lostRequests.fetch_add(1);
        });
        record.blocks.fetch_add(1);
        // A real mixer waits for the device here. Every other block goes straight on, which is
        // where a setter that tests `rendering` and then writes would slip into a block.
        if (record.blocks.load() % 2) continue;
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
}

TEST(Handoff, NoRequestIsLostAndNoBlockSeesHalfAChange) {
    startEngineAt(192000);  // ramps of 3000 frames: blocks end in every phase of a ramp

    MixerRecord record;
    {
        TestThread mixer([&] { mixerBody(record); });
        uint32_t lcg = 12345;
        for (int i = 0; i < 3000; ++i) {
            lcg = lcg * 1664525u + 1013904223u;
            // Notes alternate so that every call is a real change.
            setNote(static_cast<uint8_t>((i % 2) ? 10 + (lcg >> 28) : 40 + (lcg >> 28)));
            setAmplitude(static_cast<uint16_t>(1 + (lcg >> 8) % 100));
            if ((lcg >> 4) % 7 == 0)
                setReferencePitch(400 + static_cast<int32_t>((lcg >> 12) % 100));
            if ((lcg >> 24) % 9 == 0) setTemperament(static_cast<uint8_t>(i % TEMPERAMENT_COUNT));
            if (i % 16 == 0) {
                // A voice alone, with the ramps finished before and after it: a lost request
                // would not be made up for by the next one.
                sleepMilliseconds(1);
                setVoice(static_cast<uint8_t>(i / 16 % VOICE_COUNT));
                sleepMilliseconds(1);
            }
        }
        const long blocksAtEnd = record.blocks.load();
        // Let the last request play out.
        while (record.blocks.load() < blocksAtEnd + 3) sleepMilliseconds(1);
        record.stop.store(true);
    }
    EXPECT_GT(record.blocks.load(), 100);
    EXPECT_EQ(record.lostRequests.load(), 0);
    EXPECT_EQ(record.halfChanges.load(), 0);
    EXPECT_EQ(toneState.rampState.load(), RAMP_IDLE);
    EXPECT_EQ(toneState.phaseStep, toneState.pendingPhaseStep.load());
    EXPECT_EQ(toneState.voice, toneState.pendingVoice.load());
    EXPECT_EQ(toneState.amplitude, toneState.targetAmplitude.load());
}

// A device reopened at another rate while notes are being chosen: the mixer changes the rate
// between blocks, as the Windows stream does after a reopen, while the control thread keeps
// choosing. After each choice the step to come is that of the note chosen at the rate in force;
// a step worked out against the old rate sounds an octave off.
TEST(Handoff, ANoteChosenDuringARateChangeTakesTheNewRate) {
    startEngineAt(48000);
    constexpr uint8_t NOTES[] = {33, 36};  // A4 and C5: neither is an octave of the other
    const double pitches[] = {440.0 * toneState.ratioTable[NOTES[0]],
                              440.0 * toneState.ratioTable[NOTES[1]]};
    struct {
        std::atomic<bool> stop{false};
        std::atomic<long> changes{0};
        std::atomic<long> begun{0};  // choices begun and checked
        std::atomic<long> ended{0};
    } record;
    long wrongPitches = 0;
    // Busy waits, each bounded so that the end of the choosing ends the mixer too.
    const auto waitUntil = [](auto done, std::chrono::microseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < until) {
        }
    };
    {
        TestThread mixer([&] {
            static int16_t block[MIX_BLOCK_FRAMES];
            while (!record.stop.load()) {
                const long begun = record.begun.load();
                withRenderHandoff([&] {
                    renderBlock(block);
                    // The rate changes at the end of the hold, once a choice has begun and its
                    // setter waits for the hand-off: the moment at which a setter that looked
                    // at the rate before its claim has the old one.
                    waitUntil([&] { return record.begun.load() != begun; },
                              std::chrono::milliseconds(2));
                    waitUntil([] { return false; }, std::chrono::microseconds(20));
                    changeSampleRate(rateInForce() == 48000 ? 96000 : 48000);
                });
                record.changes.fetch_add(1);
                // The waiting setter has the hand-off, and its result is checked, before the next
                // hold.
                waitUntil([&] { return record.ended.load() == record.begun.load(); },
                          std::chrono::milliseconds(2));
            }
        });
        for (int i = 0; i < 2000 || record.changes.load() < 200; ++i) {
            record.begun.fetch_add(1);
            setNote(NOTES[i % 2]);
            // What the mixer plays from its next block, seen as it sees it: between blocks.
            withRenderHandoff([&] {
                const double hz = toneState.pendingPhaseStep.load() * toneState.sampleRate;
                if (std::fabs(hz - pitches[i % 2]) > 1e-6) ++wrongPitches;
            });
            record.ended.fetch_add(1);
        }
        record.stop.store(true);
    }
    EXPECT_EQ(wrongPitches, 0) << "notes of the old rate, with " << record.changes.load()
                               << " rate changes";
}

TEST(Handoff, ShutdownWaitEndsWithTheBlock) {
    resetToneState();
    setSampleRate(48000);
    ASSERT_TRUE(beginRender());
    EXPECT_FALSE(beginRender()) << "one block at a time";
    EXPECT_FALSE(finishesWithin(std::chrono::milliseconds(50), [] { waitWhileRendering(); }));
    EXPECT_TRUE(finishesWithin(std::chrono::seconds(2), [] { waitWhileRendering(); }));
}

}  // namespace
