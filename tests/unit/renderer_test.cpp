// The renderer: ramps frame by frame, silence, bounds, dither, the start-up sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "renderer.h"
#include "tone_state.h"

namespace {

class RendererTest : public ::testing::Test {
protected:
    void SetUp() override { resetToneState(); }

    void startAt(int32_t rate) { setSampleRate(rate); }

    // A steady tone as if it had been playing for a while.
    void steadyTone(double level, double step) {
        // The level equals both its targets and the step equals the pending one, so an idle
        // renderer has nothing to glide or ramp to. Phase, dither and ramp state are left as they
        // were.
        toneState.amplitude = level;
        toneState.targetAmplitude.store(level);
        toneState.fadeInAmplitude.store(level);
        toneState.phaseStep = step;
        toneState.pendingPhaseStep.store(step);
    }

    // One frame per call lets a test read toneState between two samples, which a whole block would
    // hide.
    int16_t frame() {
        int16_t sample = 0;
        renderFrames(&sample, 1);
        return sample;
    }

    // The state runs on from one block to the next, so the result is one continuous signal of
    // count * 4096 samples.
    std::vector<int16_t> blocks(int count) {
        std::vector<int16_t> out(static_cast<size_t>(count) * MIX_BLOCK_FRAMES);
        for (int b = 0; b < count; ++b)
            renderBlock(out.data() + static_cast<size_t>(b) * MIX_BLOCK_FRAMES);
        return out;
    }
};

// The worked example: 44100 Hz, fade-in level 0.33, a request seen in frame 0 of a block that
// starts at 0.33.
TEST_F(RendererTest, PitchChangeRampFrameByFrame) {
    startAt(44100);
    // A ramp lasts 1/64 second: 44100 / 64 = 689.06, rounded to 689 frames.
    ASSERT_EQ(toneState.rampLength, 689u);
    const double oldStep = 440.0 / 44100.0;
    const double newStep = 441.0 / 44100.0;
    steadyTone(0.33, oldStep);
    toneState.pendingPhaseStep.store(newStep);
    toneState.rampState.store(RAMP_REQUESTED);

    const double fadeOutStep = (0.0 - 0.33) / 689.0;
    // Built up by repeated addition, as the level itself is. Multiplying the step by the frame
    // number would round differently and fail the exact comparisons.
    double expected = 0.33;
    for (uint32_t f = 0; f <= 687; ++f) {
        frame();
        expected += fadeOutStep;
        ASSERT_EQ(toneState.amplitude, expected) << "fade-out frame " << f;
        ASSERT_EQ(toneState.rampState.load(), RAMP_FADE_OUT);
        ASSERT_EQ(toneState.phaseStep, oldStep);
    }
    frame();  // 688: the last step snaps to the target
    EXPECT_EQ(toneState.amplitude, 0.0);
    EXPECT_EQ(toneState.rampState.load(), RAMP_FADE_OUT);

    // The step changes only after a frame at level 0, so the jump in pitch is never heard.
    EXPECT_EQ(frame(), 0) << "frame 689 is rendered at level 0";
    EXPECT_EQ(toneState.phaseStep, newStep) << "and switches the step at its end";
    EXPECT_EQ(toneState.rampState.load(), RAMP_FADE_IN);
    const double fadeInStep = 0.33 / 689.0;
    EXPECT_EQ(toneState.rampStep, fadeInStep);
    // The frame that switches the step also takes the first fade-in step. Frames 690 to 1376 add
    // 687 more, and frame 1377 completes the 689.
    expected = fadeInStep;
    EXPECT_EQ(toneState.amplitude, expected);

    for (uint32_t f = 690; f <= 1376; ++f) {
        frame();
        expected += fadeInStep;
        ASSERT_EQ(toneState.amplitude, expected) << "fade-in frame " << f;
        ASSERT_EQ(toneState.rampState.load(), RAMP_FADE_IN);
    }
    frame();  // 1377
    EXPECT_EQ(toneState.amplitude, 0.33);
    EXPECT_EQ(toneState.rampState.load(), RAMP_FADE_IN);

    frame();  // 1378: back to idle, level held
    EXPECT_EQ(toneState.rampState.load(), RAMP_IDLE);
    EXPECT_EQ(toneState.amplitude, 0.33);

    toneState.targetAmplitude.store(0.5);
    frame();  // 1379: the idle glide resumes
    // An idle frame covers 1/551 of the remaining distance: 0.17 / 551 is about 0.00031. The
    // product with 1.0 / 551 is kept in this form because a plain division could round
    // differently.
    EXPECT_EQ(toneState.amplitude, 0.33 + (0.5 - 0.33) * (1.0 / 551));
}

// Fading from 0 to 0 has no distance to cover, so the fade-out ends in its first frame instead of
// its 750th. targetAmplitude is still 0 here, which shows that the fade-in heads for
// fadeInAmplitude.
TEST_F(RendererTest, RequestAtSilenceFadesOutInOneFrame) {
    startAt(48000);
    toneState.pendingPhaseStep.store(0.01);
    toneState.fadeInAmplitude.store(0.25);
    toneState.rampState.store(RAMP_REQUESTED);
    frame();
    EXPECT_EQ(toneState.rampStep, 0.0);
    EXPECT_EQ(toneState.amplitude, 0.0);
    EXPECT_EQ(toneState.rampState.load(), RAMP_FADE_OUT);
    frame();
    EXPECT_EQ(toneState.rampState.load(), RAMP_FADE_IN);
    EXPECT_EQ(toneState.phaseStep, 0.01);
    EXPECT_EQ(toneState.amplitude, 0.25 / 750.0);
}

TEST_F(RendererTest, NewRequestDuringAFadeStartsAFullFadeOut) {
    startAt(48000);
    for (int32_t during : {RAMP_FADE_OUT, RAMP_FADE_IN}) {
        SCOPED_TRACE(during);
        steadyTone(0.5, 0.01);
        toneState.pendingPhaseStep.store(0.02);
        toneState.rampState.store(RAMP_REQUESTED);
        while (toneState.rampState.load() != during) frame();
        // With the frame that entered the state, 101 steps of 0.5 / 750 have been taken: the level
        // is about 0.433 in the fade-out and 0.067 in the fade-in.
        for (int i = 0; i < 100; ++i) frame();
        const double from = toneState.amplitude;
        toneState.rampState.store(RAMP_REQUESTED);
        frame();
        // The new fade-out gets all 750 frames from the current level, not the rest of the old
        // ramp. One is already spent, hence 749.
        EXPECT_EQ(toneState.rampCounter, 749u);
        EXPECT_EQ(toneState.rampStep, (0.0 - from) / 750.0);
        EXPECT_EQ(toneState.amplitude, from + (0.0 - from) / 750.0);
        EXPECT_EQ(toneState.rampState.load(), RAMP_FADE_OUT);
    }
}

TEST_F(RendererTest, ChangesDuringAFadeOutAreHonouredByTheFadeIn) {
    startAt(44100);
    steadyTone(0.33, 0.01);
    toneState.pendingPhaseStep.store(0.02);
    toneState.rampState.store(RAMP_REQUESTED);
    // Stops 300 frames into a fade-out of 689. The pending step and the fade-in level are read
    // only when the fade-out ends, so the later values win and the step 0.02 is never played.
    for (int i = 0; i < 300; ++i) frame();
    toneState.pendingPhaseStep.store(0.03);
    toneState.fadeInAmplitude.store(0.8);
    toneState.targetAmplitude.store(0.8);
    while (toneState.rampState.load() != RAMP_IDLE) frame();
    EXPECT_EQ(toneState.phaseStep, 0.03);
    EXPECT_EQ(toneState.amplitude, 0.8);
}

TEST_F(RendererTest, AmplitudeChangeDuringAFadeInWaitsForTheGlide) {
    startAt(44100);
    steadyTone(0.33, 0.01);
    toneState.pendingPhaseStep.store(0.02);
    toneState.rampState.store(RAMP_REQUESTED);
    while (toneState.rampState.load() != RAMP_FADE_IN) frame();
    // The fade-in has already fixed its slope and its end at 0.33. New levels stored now cannot
    // bend it, and the idle glide picks them up afterwards.
    toneState.targetAmplitude.store(0.6);
    toneState.fadeInAmplitude.store(0.6);
    while (toneState.rampState.load() != RAMP_IDLE) frame();
    EXPECT_EQ(toneState.amplitude, 0.33);
    frame();
    frame();
    EXPECT_GT(toneState.amplitude, 0.33);
}

TEST_F(RendererTest, SilenceIsExactDigitalSilence) {
    startAt(44100);
    // The dither stays below one sample unit, so at level 0 truncation turns it into exact zeros.
    for (int16_t s : blocks(40)) ASSERT_EQ(s, 0);
    // A tone that glides to 0 ends on a tiny amplitude that still stores exact zeros.
    steadyTone(0.33, 0.01);
    toneState.targetAmplitude.store(0.0);
    // 150 blocks are 614400 frames, each keeping 550/551 of the level. That would shrink 0.33 to
    // about 1e-485, below the smallest double, but the glide's step rounds to zero first and the
    // level stops just above 0.
    blocks(150);
    const double resting = toneState.amplitude;
    EXPECT_GT(resting, 0.0);
    EXPECT_LT(resting, 1e-300);
    for (int16_t s : blocks(4)) ASSERT_EQ(s, 0);
    EXPECT_EQ(toneState.amplitude, resting) << "the glide rests there";
}

TEST_F(RendererTest, FullScaleStaysWithinSixteenBits) {
    startAt(44100);
    for (double step : {440.0 / 44100.0, 0.25, 0.5, 1975.533 / 44100.0, 0.123456789}) {
        SCOPED_TRACE(step);
        steadyTone(1.0, step);
        const std::vector<int16_t> out = blocks(8);
        const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
        EXPECT_GE(*lo, -32767);
        EXPECT_LE(*hi, 32767);
    }
    steadyTone(1.0, 0.25);  // quarter-cycle steps from phase 0 hit the crests
    // The loop above left the phase at an arbitrary point. A step of 0.25 visits the same four
    // points for ever, so from a wrong start it would miss the crests.
    toneState.phase = 0;
    const std::vector<int16_t> out = blocks(2);
    EXPECT_GE(*std::max_element(out.begin(), out.end()), 32766);
}

TEST_F(RendererTest, LevelsOutsideTheScaleAreHeardClampedButKept) {
    startAt(48000);
    const struct {
        double stored;
        double heard;
    } cases[] = {{1.5, 1.0}, {-0.5, 0.0}, {7.0, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        resetToneState();
        startAt(48000);
        steadyTone(c.heard, 0.01);
        const std::vector<int16_t> reference = blocks(1);
        // The second run must start from the same phase and dither seed as the reference, or the
        // samples could not match exactly. The reset also clears the rate, so the tables are built
        // again.
        resetToneState();
        startAt(48000);
        steadyTone(c.stored, 0.01);
        EXPECT_EQ(blocks(1), reference);
        EXPECT_EQ(toneState.amplitude, c.stored);
    }
}

TEST_F(RendererTest, FirstDitherDrawUsesTheAdvancedSeed) {
    startAt(44100);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(toneState.ditherSeed, 0xD4459001u);  // 0x12345000 * 134775813 + 1 mod 2^32
    // Read as a signed 32-bit number, the seed 3561328641 becomes 3561328641 - 4294967296 =
    // -733638655. Scaling brings draws to roughly -0.5 to 0.5.
    EXPECT_EQ(toneState.previousDither, -733638655 * 2.3283064376228985e-10);
    EXPECT_EQ(toneState.previousDither, -0.17081356033255046);
}

TEST_F(RendererTest, DitherIsTriangularAndUnbiased) {
    // At a constant full-scale level of 0 the noise is all there is; read it before truncation
    // through the stored draws: their successive differences must lie in (-1, 1) and average 0.
    startAt(48000);
    // Starts at 0 because the first frame has no earlier draw to subtract.
    double previous = 0, sum = 0, sumSquares = 0;
    const int frames = 200000;
    for (int i = 0; i < frames; ++i) {
        frame();
        const double d = toneState.previousDither - previous;
        previous = toneState.previousDither;
        ASSERT_GT(d, -1.0);
        ASSERT_LT(d, 1.0);
        sum += d;
        sumSquares += d * d;
    }
    // The sum collapses to the last draw, about 0.5 at most, so the mean is no more than about 0.5
    // / 200000 = 2.5e-6.
    EXPECT_NEAR(sum / frames, 0.0, 1e-5);             // differences telescope: no bias
    EXPECT_NEAR(sumSquares / frames, 1.0 / 6, 0.01);  // variance of the difference of two U(-.5,.5)
}

TEST_F(RendererTest, StartUpSequence) {
    // As the program starts: rate tables and start pitch in silence, then 33 %.
    startEngine(48000);
    const std::vector<int16_t> first = blocks(1);
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(toneState.phaseStep, 440.0 * toneState.ratioTable[36] / 48000.0);
    EXPECT_EQ(toneState.rampState.load(), RAMP_IDLE);

    setAmplitude(33);
    const std::vector<int16_t> tone = blocks(12);  // about a second
    EXPECT_NEAR(toneState.amplitude, 0.33, 1e-12);

    // Frequency from the upward zero crossings of the settled part.
    int crossings = 0;
    size_t firstCrossing = 0, lastCrossing = 0;
    for (size_t i = 4096 + 1; i < tone.size(); ++i) {
        if (tone[i - 1] < 0 && tone[i] >= 0) {
            if (crossings == 0) firstCrossing = i;
            lastCrossing = i;
            ++crossings;
        }
    }
    const double hz = (crossings - 1) * 48000.0 / static_cast<double>(lastCrossing - firstCrossing);
    EXPECT_NEAR(hz, 523.251, 0.3);
    const auto [lo, hi] = std::minmax_element(tone.end() - 4096, tone.end());
    EXPECT_NEAR(*hi, 0.33 * 32767, 2);
    EXPECT_NEAR(*lo, -0.33 * 32767, 2);
}

// The pitch of `tone` at `rate`, from its first and last upward zero crossings, each placed by
// linear interpolation.
double pitchOf(const std::vector<int16_t>& tone, size_t from, int32_t rate) {
    double first = -1, last = -1;
    int periods = -1;
    for (size_t i = from + 1; i < tone.size(); ++i) {
        if (tone[i - 1] < 0 && tone[i] >= 0) {
            const double at = static_cast<double>(i - 1) +
                              -tone[i - 1] / static_cast<double>(tone[i] - tone[i - 1]);
            if (first < 0) first = at;
            last = at;
            ++periods;
        }
    }
    return periods > 0 ? periods * static_cast<double>(rate) / (last - first) : 0;
}

// A device reopened at another rate: the tone keeps its pitch, whether it was steady or a
// change was still to come, and the next note is right at the new rate.
TEST_F(RendererTest, RateChangeKeepsThePitch) {
    struct Case {
        int32_t from, to;
        bool changeRequested;  // A4 asked for just before the switch, its fade not yet begun
    };
    for (const Case& c : {Case{48000, 96000, false}, Case{96000, 44100, false},
                          Case{44100, 192000, true}, Case{192000, 48000, true}}) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " Hz");
        resetToneState();
        startAt(c.from);
        installStartPitch();
        setAmplitude(33);
        blocks(8);
        if (c.changeRequested) setNote(33);
        changeSampleRate(c.to);
        fadeInFromSilence();
        EXPECT_EQ(rateInForce(), c.to);
        EXPECT_EQ(toneState.rampLength, static_cast<uint32_t>(std::llround(c.to * 0.015625)));
        const int settle = static_cast<int>(c.to / 4096) + 1;  // a second
        std::vector<int16_t> tone = blocks(settle + 8);
        EXPECT_NEAR(pitchOf(tone, static_cast<size_t>(settle) * MIX_BLOCK_FRAMES, c.to),
                    c.changeRequested ? 440.0 : 523.251, 0.01);
        setNote(c.changeRequested ? 36 : 33);
        tone = blocks(settle + 8);
        EXPECT_NEAR(pitchOf(tone, static_cast<size_t>(settle) * MIX_BLOCK_FRAMES, c.to),
                    c.changeRequested ? 523.251 : 440.0, 0.01);
    }
}

}  // namespace
