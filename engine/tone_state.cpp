#include "tone_state.h"

#include <cmath>
#include <new>
#include <type_traits>

#include "temperament.h"
#include "voice.h"

ToneState toneState;

void resetToneState() {
    // The member initialisers are the start-up state; the record has no resources to release.
    static_assert(std::is_trivially_destructible_v<ToneState>);
    new (&toneState) ToneState();
}

void initRateFields() {
    ToneState& t = toneState;
    // Integer division first, as the glide's time constant is defined in whole frames.
    const int32_t rate = rateInForce();
    t.smoothCoef = 1.0 / static_cast<double>(rate / 80);
    // Halves away from zero; through a signed 64-bit value so that any rate converts defined.
    t.rampLength = static_cast<uint32_t>(std::llround(rate * 0.015625));
}

void initPitchTables() {
    initRateFields();
    for (int i = 0; i < NOTE_COUNT; ++i) toneState.ratioTable[i] = std::exp2((i - 33) / 12.0);
}

// Spins, without sleep or yield, until the mixer is between blocks, and claims the hand-off.
// The spin lasts at most one block's render.
static void claimHandoff() {
    int32_t expected = RENDER_IDLE;
    while (!toneState.rendering.compare_exchange_weak(
        expected, HANDOFF_WRITING, std::memory_order_acquire, std::memory_order_relaxed))
        expected = RENDER_IDLE;
}

static void releaseHandoff() { toneState.rendering.store(RENDER_IDLE, std::memory_order_release); }

// Requests a pitch change to `pitch` Hz unless its step is already pending. Until the claim
// the mixer may change the rate (a device reopened); from the claim on it cannot, so the step
// is worked out again there, against the rate in force, and compared once more.
static void requestPitch(double pitch) {
    ToneState& t = toneState;
    const int32_t rate = rateInForce();
    if (rate <= 0) return;
    if (pitch / static_cast<double>(rate) == t.pendingPhaseStep.load(std::memory_order_relaxed))
        return;
    claimHandoff();
    const double step = pitch / static_cast<double>(rateInForce());
    if (step != t.pendingPhaseStep.load(std::memory_order_relaxed)) {
        t.pendingPhaseStep.store(step, std::memory_order_relaxed);
        t.rampState.store(RAMP_REQUESTED, std::memory_order_relaxed);
    }
    releaseHandoff();
}

void setAmplitude(uint16_t percent) {
    const double x = percent / 100.0;
    if (x == toneState.targetAmplitude.load(std::memory_order_relaxed)) return;
    claimHandoff();
    toneState.targetAmplitude.store(x, std::memory_order_relaxed);
    toneState.fadeInAmplitude.store(x, std::memory_order_relaxed);
    releaseHandoff();
}

void setNote(uint8_t index) {
    const ToneState& t = toneState;
    if (index > NOTE_INDEX_MAX) index = NOTE_INDEX_MAX;
    requestPitch(static_cast<double>(t.referencePitch) * noteRatio(index));
}

void setReferencePitch(int32_t hz) {
    if (hz > REFERENCE_PITCH_MAX) hz = REFERENCE_PITCH_MAX;
    if (hz < REFERENCE_PITCH_MIN) hz = REFERENCE_PITCH_MIN;
    toneState.referencePitch = hz;
    setNote(selectedNoteIndex());
}

void installStartPitch() { setNote(START_NOTE_INDEX); }

double noteRatio(uint8_t index) {
    return temperedRatio(toneState.temperament, toneState.key, index);
}

void setTemperament(uint8_t temperament) {
    if (temperament >= TEMPERAMENT_COUNT) temperament = TEMPERAMENT_COUNT - 1;
    toneState.temperament = temperament;
    setNote(selectedNoteIndex());
}

void setKey(uint8_t key) {
    if (key >= KEY_COUNT) key = KEY_COUNT - 1;
    toneState.key = key;
    setNote(selectedNoteIndex());
}

void setVoice(uint8_t voice) {
    const int32_t v = voice < VOICE_COUNT ? voice : VOICE_COUNT - 1;
    if (v == toneState.pendingVoice.load(std::memory_order_relaxed)) return;
    claimHandoff();
    toneState.pendingVoice.store(v, std::memory_order_relaxed);
    toneState.rampState.store(RAMP_REQUESTED, std::memory_order_relaxed);
    releaseHandoff();
}

void setSampleRate(int32_t rate) {
    toneState.sampleRate.store(rate, std::memory_order_relaxed);
    initPitchTables();
}

void startEngine(int32_t rate) {
    setSampleRate(rate);
    installStartPitch();
}

bool beginRender() {
    int32_t expected = RENDER_IDLE;
    return toneState.rendering.compare_exchange_strong(
        expected, RENDER_BUSY, std::memory_order_acquire, std::memory_order_relaxed);
}

void endRender() { toneState.rendering.store(RENDER_IDLE, std::memory_order_release); }

void waitWhileRendering() {
    while (toneState.rendering.load(std::memory_order_acquire) == RENDER_BUSY) {
    }
}
