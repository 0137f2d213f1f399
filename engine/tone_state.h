// The one record that the control thread and the mixer thread share, the pitch model and the
// setters through which every change reaches the mixer. No platform code lives here.
#pragma once

#include <atomic>
#include <cstdint>

#include "protocol.h"

constexpr int32_t DEFAULT_SAMPLE_RATE = 44100;
constexpr uint32_t MIX_BLOCK_FRAMES = QUELLET_MIX_BLOCK_FRAMES;
constexpr int NOTE_COUNT = 60;
constexpr uint8_t NOTE_INDEX_MAX = 59;
constexpr uint8_t START_NOTE_INDEX =  // C5: octave index 3, note index 0
    QUELLET_START_OCTAVE * QUELLET_NOTES_PER_OCTAVE + QUELLET_START_NOTE;
constexpr int32_t REFERENCE_PITCH_MIN = QUELLET_REFERENCE_PITCH_MIN;
constexpr int32_t REFERENCE_PITCH_MAX = QUELLET_REFERENCE_PITCH_MAX;
constexpr int32_t REFERENCE_PITCH_DEFAULT = QUELLET_REFERENCE_PITCH_DEFAULT;

constexpr int32_t RAMP_IDLE = 0;
constexpr int32_t RAMP_REQUESTED = 1;
constexpr int32_t RAMP_FADE_OUT = 2;
constexpr int32_t RAMP_FADE_IN = 3;

// Values of `rendering`. Besides "a block is being rendered" it doubles as the hand-off lock:
// a setter claims it (0 -> HANDOFF_WRITING) with one atomic exchange instead of testing it and
// then writing, so the mixer can never start a block in between and overwrite or half-see a
// change. The mixer claims it (0 -> 1) the same way for the length of a block.
constexpr int32_t RENDER_IDLE = 0;
constexpr int32_t RENDER_BUSY = 1;
constexpr int32_t HANDOFF_WRITING = 2;

struct ToneState {
    // Selection: control thread only.
    uint8_t octaveIndex = QUELLET_START_OCTAVE;
    uint8_t noteIndex = QUELLET_START_NOTE;
    int32_t referencePitch = REFERENCE_PITCH_DEFAULT;
    uint8_t temperament = 0;  // TEMPERAMENT_EQUAL
    uint8_t key = QUELLET_START_KEY;

    // Rate-derived: written before the mixer thread exists, and afterwards only by the mixer
    // under the hand-off when a device comes back at another rate (changeSampleRate), which
    // leaves the ratio table as it is. The control thread reads the rate outside its claim,
    // so the rate is atomic; everyone reads it through rateInForce().
    std::atomic<int32_t> sampleRate{0};
    double smoothCoef = 0;
    uint32_t rampLength = 0;
    double ratioTable[NOTE_COUNT] = {};

    // Hand-off parameters: written under the hand-off lock.
    std::atomic<double> targetAmplitude{0};
    std::atomic<double> fadeInAmplitude{0};
    std::atomic<double> pendingPhaseStep{0};
    std::atomic<int32_t> rampState{RAMP_IDLE};
    // Voice of the most recently selected sound; like the pitch, it takes effect at the silent
    // point of the change it requested.
    std::atomic<int32_t> pendingVoice{0};

    // Synthesis state: renderer only.
    double amplitude = 0;
    double phase = 0;
    double phaseStep = 0;
    uint32_t rampCounter = 0;
    double rampStep = 0;
    double rampTarget = 0;
    uint32_t ditherSeed = 0x12345000u;
    double previousDither = 0;
    int32_t voice = 0;  // voice in effect (VOICE_SINE)

    // Run flags.
    std::atomic<int32_t> rendering{RENDER_IDLE};
    std::atomic<int32_t> running{0};
};

static_assert(std::atomic<double>::is_always_lock_free, "doubles must be shared whole");
static_assert(std::atomic<int32_t>::is_always_lock_free, "flags must be shared whole");

extern ToneState toneState;

// Puts every field back to its start-up value (a fresh process, or a test case).
void resetToneState();

void initPitchTables();
// The fields derived from the rate alone (the glide's coefficient, the ramps' length): all that
// a change of rate while the mixer runs has to rework.
void initRateFields();

// The rate in force. Relaxed: nothing else is published with it, and a setter that looks at it
// before its claim reads it again under the claim (requestPitch).
inline int32_t rateInForce() { return toneState.sampleRate.load(std::memory_order_relaxed); }

void setAmplitude(uint16_t percent);
void setNote(uint8_t index);
void setReferencePitch(int32_t hz);
void installStartPitch();

// Temperament and key (clamped to their lists) retune the selection: a change of pitch like a
// note's, and none where the pitch stays (any key under equal temperament, or the note A).
void setTemperament(uint8_t temperament);
void setKey(uint8_t key);

// The sound of the tone (a voice of voice.h, clamped to the list): heard after a fade to
// silence, as a change of pitch is; the voice already pending changes nothing.
void setVoice(uint8_t voice);

// The frequency ratio of note `index` to A4 in the selected temperament and key.
double noteRatio(uint8_t index);

// The rate and the tables derived from it, before anything renders at that rate.
void setSampleRate(int32_t rate);

// The engine's start sequence, the same for every output: the rate and its tables, then the
// start pitch (C5 at the selected A4) pending for the first block. Before the mixer starts;
// the amplitude stays 0 until the front end sets it.
void startEngine(int32_t rate);

// The selection's note index, in the unsigned 8-bit arithmetic the pitch model uses.
inline uint8_t selectedNoteIndex() {
    return static_cast<uint8_t>(toneState.octaveIndex * 12 + toneState.noteIndex);
}

// Mixer side of the hand-off. beginRender() fails only while a setter is in the middle of its
// few stores; the caller retries.
bool beginRender();
void endRender();

// `work` (a block's render, fadeInFromSilence) as the mixer does it: with the hand-off claimed,
// so that no setter is midway while it runs and none begins before it ends. `pause` runs
// between tries while a setter holds the hand-off; without one the claim spins, which is only
// for a thread that also does the setting (it never has to wait).
template <class Work, class Pause>
void withRenderHandoff(Work&& work, Pause&& pause) {
    while (!beginRender()) pause();
    work();
    endRender();
}

template <class Work>
void withRenderHandoff(Work&& work) {
    withRenderHandoff(work, [] {});
}

// Control side, for shutdown: waits until no block is being rendered.
void waitWhileRendering();
