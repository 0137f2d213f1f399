#include "renderer.h"

#include <cmath>

#include "tone_state.h"
#include "voice.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double FULL_SCALE = 32767.0;
constexpr uint32_t DITHER_MULTIPLIER = 134775813u;
constexpr uint32_t DITHER_INCREMENT = 1u;
constexpr double DITHER_SCALE = 2.3283064376228985e-10;  // 0.5 / 2147483647
constexpr double INTEGRAL_FROM = 4503599627370496.0;     // 2^52: every double above is whole

// fmod(phase, 1.0) bit for bit without the library call: below 2^52 in magnitude the phase
// truncated toward zero is exact and so is the subtraction (fmod's result has the sign of its
// argument, as this has); beyond that, and for NaN, the library decides.
inline double fractionOf(double phase) {
    if (std::fabs(phase) < INTEGRAL_FROM)
        return phase - static_cast<double>(static_cast<int64_t>(phase));
    return std::fmod(phase, 1.0);
}

// Truncation toward zero. The hardware conversion is used where there is one, so that even a
// value the arithmetic never produces (NaN) stores a defined sample instead of undefined
// behaviour.
inline int16_t truncateSample(double v) {
#if defined(__SSE2__)
    return static_cast<int16_t>(_mm_cvttsd_si32(_mm_set_sd(v)));
#else
    return static_cast<int16_t>(static_cast<int32_t>(v));
#endif
}

// The pure sine: one library sine of the cycle's fraction, as it always was.
struct SineWave {
    double operator()(double phase) const { return std::sin(fractionOf(phase) * TWO_PI); }
    // Whether the wave plays on after a switch to `voice` at `step`.
    bool follows(int32_t voice, double) const { return voice == VOICE_SINE; }
};

// A voice: harmonic k at k times the cycle's fraction, through the same sine, weighted so that
// the sum peaks at 1. The harmonics kept depend on the step, so they follow each switch.
struct HarmonicWave {
    int32_t voice;
    VoiceMix mix;
    HarmonicWave(int32_t v, double step) : voice(v), mix(voiceMix(v, step)) {}
    double operator()(double phase) const {
        const double cycle = fractionOf(phase);
        double s = 0.0;
        for (int j = 0; j < mix.count; ++j)
            s = s + mix.weight[j] * std::sin(fractionOf(mix.number[j] * cycle) * TWO_PI);
        return s;
    }
    bool follows(int32_t v, double step) {
        if (v != voice) return false;
        mix = voiceMix(v, step);
        return true;
    }
};

// Renders frames until `count` or until a switch changes the voice, which another wave must
// play; gives the frames rendered. Everything between calls lives in the tone state.
template <class Wave>
uint32_t renderRun(int16_t* out, uint32_t count, Wave& wave) {
    ToneState& t = toneState;
    // The caller holds the hand-off, so the shared parameters cannot change during the block:
    // one read each is the same as a read per frame.
    const double targetAmplitude = t.targetAmplitude.load(std::memory_order_relaxed);
    const double fadeInAmplitude = t.fadeInAmplitude.load(std::memory_order_relaxed);
    const double pendingPhaseStep = t.pendingPhaseStep.load(std::memory_order_relaxed);
    int32_t rampState = t.rampState.load(std::memory_order_relaxed);
    const double smoothCoef = t.smoothCoef;
    const uint32_t rampLength = t.rampLength;
    const double rampLengthD = static_cast<double>(rampLength);

    double amplitude = t.amplitude;
    double phase = t.phase;
    double phaseStep = t.phaseStep;
    uint32_t rampCounter = t.rampCounter;
    double rampStep = t.rampStep;
    double rampTarget = t.rampTarget;
    uint32_t ditherSeed = t.ditherSeed;
    double previousDither = t.previousDither;
    int32_t voice = t.voice;

    uint32_t frame = 0;
    bool waveFollows = true;
    for (; frame < count && waveFollows; ++frame) {
        const double s = wave(phase);
        phase = phaseStep + phase;

        double g = amplitude;
        if (amplitude > 1.0) g = 1.0;
        if (amplitude < 0.0) g = 0.0;

        ditherSeed = ditherSeed * DITHER_MULTIPLIER + DITHER_INCREMENT;
        const double r = static_cast<double>(static_cast<int32_t>(ditherSeed)) * DITHER_SCALE;

        const double v = ((s * g) * FULL_SCALE + r) - previousDither;
        previousDither = r;
        out[frame] = truncateSample(v);

        if (rampState <= RAMP_IDLE) {
            amplitude = amplitude + (targetAmplitude - amplitude) * smoothCoef;
            continue;
        }
        if (rampState == RAMP_REQUESTED) {
            rampCounter = rampLength;
            rampTarget = 0.0;
            rampStep = (0.0 - amplitude) / rampLengthD;
            rampState = RAMP_FADE_OUT;
        } else if (rampState == RAMP_FADE_OUT) {
            if (amplitude == 0.0) {
                rampCounter = rampLength;
                phaseStep = pendingPhaseStep;
                voice = t.pendingVoice.load(std::memory_order_relaxed);
                waveFollows = wave.follows(voice, phaseStep);
                rampTarget = fadeInAmplitude;
                rampStep = (fadeInAmplitude - amplitude) / rampLengthD;
                rampState = RAMP_FADE_IN;
            }
        } else if (rampState == RAMP_FADE_IN) {
            if (amplitude == rampTarget) rampState = RAMP_IDLE;
        }
        if (rampCounter != 0) {
            amplitude = amplitude + rampStep;
            --rampCounter;
            if (rampCounter == 0) amplitude = rampTarget;
        } else {
            amplitude = rampTarget;
        }
    }

    t.amplitude = amplitude;
    t.phase = phase;
    t.phaseStep = phaseStep;
    t.rampCounter = rampCounter;
    t.rampStep = rampStep;
    t.rampTarget = rampTarget;
    t.ditherSeed = ditherSeed;
    t.previousDither = previousDither;
    t.voice = voice;
    t.rampState.store(rampState, std::memory_order_relaxed);
    return frame;
}

}  // namespace

void renderFrames(int16_t* out, uint32_t count) {
    const ToneState& t = toneState;
    for (uint32_t done = 0; done < count;) {
        if (t.voice == VOICE_SINE) {
            SineWave wave;
            done += renderRun(out + done, count - done, wave);
        } else {
            HarmonicWave wave(t.voice, t.phaseStep);
            done += renderRun(out + done, count - done, wave);
        }
    }
}

void renderBlock(int16_t* out) { renderFrames(out, MIX_BLOCK_FRAMES); }

void fadeInFromSilence() {
    ToneState& t = toneState;
    t.amplitude = 0;
    if (t.rampState.load() == RAMP_FADE_IN && t.rampCounter != 0)
        t.rampStep = t.rampTarget / static_cast<double>(t.rampCounter);
}

void changeSampleRate(int32_t rate) {
    ToneState& t = toneState;
    const int32_t was = rateInForce();
    if (rate <= 0 || rate == was) return;
    const double scale = static_cast<double>(was) / static_cast<double>(rate);
    t.sampleRate.store(rate, std::memory_order_relaxed);
    initRateFields();
    t.phaseStep *= scale;
    t.pendingPhaseStep.store(t.pendingPhaseStep.load(std::memory_order_relaxed) * scale,
                             std::memory_order_relaxed);
    if (t.rampCounter > t.rampLength) t.rampCounter = t.rampLength;
}
