// Pitch model, rate tables and the setters' rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "test_support.h"
#include "tone_state.h"

namespace {

// SetUp resets the shared toneState before each test but sets no sample rate, so a test that needs
// ratios or phase steps must call startAt first.
class ToneStateTest : public ::testing::Test {
protected:
    void SetUp() override { resetToneState(); }
    void startAt(int32_t rate) { setSampleRate(rate); }
};

TEST_F(ToneStateTest, StartsAtC5With440HzInSilence) {
    const ToneState& t = toneState;
    EXPECT_EQ(t.octaveIndex, 3);
    EXPECT_EQ(t.noteIndex, 0);
    EXPECT_EQ(t.referencePitch, 440);
    EXPECT_EQ(t.sampleRate.load(), 0);
    EXPECT_EQ(t.ditherSeed, 0x12345000u);
    EXPECT_EQ(t.rampState.load(), RAMP_IDLE);
    EXPECT_EQ(t.targetAmplitude.load(), 0.0);
    EXPECT_EQ(t.amplitude, 0.0);
    EXPECT_EQ(t.rendering.load(), 0);
    EXPECT_EQ(t.running.load(), 0);
    // Octave 3 times 12 plus note 0 gives index 36, three semitones above A4 at index 33.
    EXPECT_EQ(selectedNoteIndex(), START_NOTE_INDEX);
}

// Expected values per rate: the glide is rate / 80 truncated, the ramp rate / 64 rounded. At 22050
// that is 275.6 down to 275 and 344.5 up to 345.
struct RateCase {
    int32_t rate;
    int32_t glideFrames;  // smoothCoef is 1 / glideFrames
    uint32_t rampLength;
};

TEST_F(ToneStateTest, RateTables) {
    // clang-format off
    const RateCase cases[] = {
        {44100, 551, 689},    {48000, 600, 750}, {96000, 1200, 1500}, {22050, 275, 345},
        {11025, 137, 172},    {8000, 100, 125},  {192000, 2400, 3000},
        {44128, 551, 690},    // 689.5 frames: halves round away from zero
        {44159, 551, 690},    // the truncating division by 80 drops 79 frames
    };
    // clang-format on
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.rate);
        startAt(c.rate);
        // Exact equality holds only if the coefficient is the reciprocal of the whole frame count;
        // 80.0 / 44100 would be 1 / 551.25 and fail.
        EXPECT_EQ(toneState.smoothCoef, 1.0 / c.glideFrames);
        EXPECT_EQ(toneState.rampLength, c.rampLength);
    }
}

TEST_F(ToneStateTest, RatioTableIsEqualTemperamentAnchoredAtA4) {
    startAt(48000);
    // Octaves of A are exact powers of two.
    const struct {
        int index;
        double ratio;
    } exact[] = {{9, 0.25}, {21, 0.5}, {33, 1.0}, {45, 2.0}, {57, 4.0}};
    // A ratio is 2^((index - 33) / 12), so index 9 gives 2^-2 = 0.25. Whole exponents are exact in
    // a double and allow EXPECT_EQ.
    for (const auto& e : exact) EXPECT_EQ(toneState.ratioTable[e.index], e.ratio) << e.index;
    // Neighbours differ by one semitone, 2^(1/12); the tolerance covers only the rounding of the
    // table entries and the division.
    for (int i = 1; i < NOTE_COUNT; ++i)
        EXPECT_NEAR(toneState.ratioTable[i] / toneState.ratioTable[i - 1], 1.0594630943592953,
                    1e-15);
}

TEST_F(ToneStateTest, NoteFrequenciesAtA440) {
    startAt(48000);
    const struct {
        int index;
        double hz;
    } notes[] = {{0, 65.406}, {36, 523.251}, {59, 1975.533}, {33, 440.0}};
    for (const auto& n : notes)
        EXPECT_NEAR(440.0 * toneState.ratioTable[n.index], n.hz, 5e-4) << n.index;
}

TEST_F(ToneStateTest, SetNoteRequestsTheStepAndClampsTheIndex) {
    startAt(44100);
    const struct {
        uint8_t requested;
        int played;
    } cases[] = {{0, 0}, {33, 33}, {59, 59}, {60, 59}, {255, 59}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.requested));
        // No real step is negative, so -1.0 makes every case count as a change. Without it, 60 and
        // 255 clamp to the 59 already pending, and setNote would request no ramp.
        toneState.pendingPhaseStep.store(-1.0);
        toneState.rampState.store(RAMP_IDLE);
        setNote(c.requested);
        EXPECT_EQ(toneState.pendingPhaseStep.load(),
                  440.0 * toneState.ratioTable[c.played] / 44100.0);
        EXPECT_EQ(toneState.rampState.load(), RAMP_REQUESTED);
    }
}

// The first calls install the values that the later ones repeat. installStartPitch belongs here
// too, because note 36 at 440 Hz is already the pending step.
TEST_F(ToneStateTest, UnchangedValuesNeitherWaitNorRamp) {
    startAt(44100);
    setNote(36);
    setAmplitude(33);
    toneState.rampState.store(RAMP_IDLE);
    // The mixer is "rendering" for as long as the test likes: a setter that waited would hang.
    toneState.rendering.store(RENDER_BUSY);
    EXPECT_TRUE(finishesWithin(std::chrono::seconds(2), [] { setAmplitude(33); }));
    EXPECT_TRUE(finishesWithin(std::chrono::seconds(2), [] { setNote(36); }));
    EXPECT_TRUE(finishesWithin(std::chrono::seconds(2), [] { installStartPitch(); }));
    EXPECT_TRUE(finishesWithin(std::chrono::seconds(2), [] { setReferencePitch(440); }));
    toneState.rendering.store(RENDER_IDLE);
    EXPECT_EQ(toneState.rampState.load(), RAMP_IDLE);
}

TEST_F(ToneStateTest, ChangedValuesWaitForTheBlockToEnd) {
    startAt(44100);
    toneState.rendering.store(RENDER_BUSY);
    // After the reset the level is 0, so 50 percent is a real change and the setter has to wait;
    // false means it was still waiting after 100 ms.
    EXPECT_FALSE(finishesWithin(std::chrono::milliseconds(100), [] { setAmplitude(50); }));
    // finishesWithin released the mixer after its deadline; the setter then completed.
    EXPECT_EQ(toneState.targetAmplitude.load(), 0.5);
    EXPECT_EQ(toneState.fadeInAmplitude.load(), 0.5);
    EXPECT_EQ(toneState.rendering.load(), RENDER_IDLE);
}

// No rate is set, as the level does not depend on one. Exact comparison works because a percentage
// divided by 100.0 rounds to the same double as the literal.
TEST_F(ToneStateTest, AmplitudeIsWholePercentOfFullScale) {
    const struct {
        uint16_t percent;
        double value;
    } cases[] = {{0, 0.0}, {33, 0.33}, {100, 1.0}, {1, 0.01}};
    for (const auto& c : cases) {
        setAmplitude(c.percent);
        EXPECT_EQ(toneState.targetAmplitude.load(), c.value);
        EXPECT_EQ(toneState.fadeInAmplitude.load(), c.value);
    }
}

// The reference is held to 400..499 and the selection stays at index 36 from the reset. A request
// for 399 stores 400, giving 400 * 1.18921 = 475.68 Hz, or a step of about 0.010786.
TEST_F(ToneStateTest, ReferencePitchClampsAndRetunesTheSelection) {
    startAt(44100);
    const struct {
        int32_t requested;
        int32_t stored;
    } cases[] = {{399, 400},       {400, 400}, {441, 441},
                 {499, 499},       {600, 499}, {-2147483647 - 1, 400},
                 {2147483647, 499}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        setReferencePitch(c.requested);
        EXPECT_EQ(toneState.referencePitch, c.stored);
        EXPECT_EQ(toneState.pendingPhaseStep.load(), c.stored * toneState.ratioTable[36] / 44100.0);
    }
}

TEST_F(ToneStateTest, ChangingTheReferenceRampsOnceAndAgainDoesNothing) {
    startAt(48000);
    installStartPitch();
    // Clears the request left by installStartPitch, so the one seen below can only come from
    // setReferencePitch.
    toneState.rampState.store(RAMP_IDLE);
    setReferencePitch(441);
    EXPECT_EQ(toneState.pendingPhaseStep.load(), 441.0 * std::exp2(3.0 / 12.0) / 48000.0);
    EXPECT_EQ(toneState.rampState.load(), RAMP_REQUESTED);
    toneState.rampState.store(RAMP_IDLE);
    setReferencePitch(441);
    EXPECT_EQ(toneState.rampState.load(), RAMP_IDLE);
}

TEST_F(ToneStateTest, WithoutASampleRateNoPitchIsRequested) {
    for (int32_t rate : {0, -48000}) {
        resetToneState();
        // Stored directly, bypassing setSampleRate, to put the setters in front of a zero or
        // negative rate. They must not divide by it, yet the new reference is still kept.
        toneState.sampleRate.store(rate);
        setNote(33);
        setReferencePitch(450);
        installStartPitch();
        EXPECT_EQ(toneState.pendingPhaseStep.load(), 0.0);
        EXPECT_EQ(toneState.rampState.load(), RAMP_IDLE);
        EXPECT_EQ(toneState.referencePitch, 450);
    }
}

TEST_F(ToneStateTest, StartPitchIsC5WhateverTheSelection) {
    startAt(96000);
    // Selects index 5, so a start pitch taken from the selection instead of START_NOTE_INDEX would
    // fail.
    toneState.octaveIndex = 0;
    toneState.noteIndex = 5;
    installStartPitch();
    EXPECT_EQ(toneState.pendingPhaseStep.load(), 440.0 * toneState.ratioTable[36] / 96000.0);
    // Turning the step back into hertz checks it against a known C5, independently of the ratio
    // table used above.
    EXPECT_NEAR(toneState.pendingPhaseStep.load() * 96000.0, 523.251, 5e-4);
    EXPECT_EQ(toneState.rampState.load(), RAMP_REQUESTED);
}

}  // namespace
