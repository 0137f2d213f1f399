// The web build's engine module: the tone engine and the controls' logic as a standalone wasm
// module with no imports, driven by the AudioWorkletProcessor in engine_worklet.js. The
// worklet is the mixer: it calls quelletRender when it needs the next block and
// quelletCommand between blocks, on one thread, so the hand-off is never contended.
//
// Everything the engine received is also written down as a scenario (scenario.h), so that a
// test can replay it natively and compare the samples bit for bit.

#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>

#include "mix_rate.h"
#include "renderer.h"
#include "scenario.h"
#include "temperament.h"
#include "tone_selection.h"
#include "tone_state.h"

namespace {

enum Control : int32_t {
    CONTROL_AMPLITUDE = QUELLET_CONTROL_AMPLITUDE,
    CONTROL_OCTAVE = QUELLET_CONTROL_OCTAVE,
    CONTROL_NOTE = QUELLET_CONTROL_NOTE,
    CONTROL_REFERENCE = QUELLET_CONTROL_REFERENCE,
    CONTROL_RESET = QUELLET_CONTROL_RESET,
    CONTROL_TEMPERAMENT = QUELLET_CONTROL_TEMPERAMENT,
    CONTROL_KEY = QUELLET_CONTROL_KEY,
    CONTROL_VOICE = QUELLET_CONTROL_VOICE,
};

constexpr uint32_t WASM_PAGE_BYTES = 65536;
constexpr uint32_t FIRST_TEXT_BYTES = 16384;

struct WorkletEngine {
    int16_t block[MIX_BLOCK_FRAMES] = {};
    // The scenario: no allocator in the module, so it starts in a static buffer and moves to
    // pages of its own grown at the end of memory, where later growth extends it in place.
    char firstText[FIRST_TEXT_BYTES] = {};
    char* text = firstText;
    uint32_t length = 0;
    uint32_t capacity = FIRST_TEXT_BYTES;
    bool outOfMemory = false;
    // The temperament and key the scenario has set so far (writeTuning).
    uint8_t recordedTemperament = 0;
    uint8_t recordedKey = QUELLET_START_KEY;
    ScenarioRecorder recorder;
};

WorkletEngine worklet;

// quelletStart has run: the engine's own run flag, raised there and never lowered.
bool started() { return toneState.running.load(std::memory_order_relaxed) == 1; }

constexpr char OUT_OF_MEMORY_LINE[] = "# out of memory: the scenario ends here\n";

// Room for `more` bytes and the NUL after them.
bool reserveText(uint32_t more) {
    WorkletEngine& w = worklet;
    if (w.outOfMemory) return false;
    if (static_cast<uint64_t>(w.length) + more + sizeof OUT_OF_MEMORY_LINE <= w.capacity)
        return true;
    uint64_t wanted = static_cast<uint64_t>(w.capacity) * 2;
    const uint32_t pages = static_cast<uint32_t>((wanted - w.capacity + WASM_PAGE_BYTES - 1) /
                                                 WASM_PAGE_BYTES);
    const intptr_t oldPages = __builtin_wasm_memory_grow(0, pages);
    if (oldPages < 0) {
        // Say so in the text itself, whose last bytes were kept for this.
        std::memcpy(w.text + w.length, OUT_OF_MEMORY_LINE, sizeof OUT_OF_MEMORY_LINE);
        w.length += sizeof OUT_OF_MEMORY_LINE - 1;
        w.outOfMemory = true;
        return false;
    }
    char* fresh = reinterpret_cast<char*>(static_cast<uintptr_t>(oldPages) * WASM_PAGE_BYTES);
    if (w.text + w.capacity == fresh) {
        w.capacity += pages * WASM_PAGE_BYTES;
    } else {
        std::memcpy(fresh, w.text, w.length + 1);
        w.text = fresh;
        w.capacity = pages * WASM_PAGE_BYTES;
    }
    return true;
}

// Appends a whole line or, once memory has run out, nothing: the scenario ends between lines.
void appendLine(const char* line, uint32_t n) {
    if (!reserveText(n)) return;
    std::memcpy(worklet.text + worklet.length, line, n);
    worklet.length += n;
    worklet.text[worklet.length] = 0;
}

void writeLine(ScenarioWord word, int64_t value = 0) {
    recordScenarioLine(worklet.recorder, word, value);
}

// The hand-off parameters a setter may change: a call that leaves them as they were did
// nothing (each setter returns early on an unchanged value) and is left out of the scenario.
struct SetterView {
    double targetAmplitude;
    double pendingPhaseStep;
    int32_t referencePitch;
    int32_t pendingVoice;
};

SetterView viewSetters() {
    return {toneState.targetAmplitude.load(std::memory_order_relaxed),
            toneState.pendingPhaseStep.load(std::memory_order_relaxed), toneState.referencePitch,
            toneState.pendingVoice.load(std::memory_order_relaxed)};
}

// The temperament and key as the scenario has them so far. quellet-render's `temperament` and
// `key` retune its own selection, C5, which would ramp where the page's note kept its pitch
// (an A, or any key under equal temperament); so they are written only when the page's pitch
// moves, just before the lines that move it, and up to then the replay needs them for nothing.
void writeTuning() {
    WorkletEngine& w = worklet;
    if (toneState.key != w.recordedKey) writeLine(SCENARIO_KEY, w.recordedKey = toneState.key);
    if (toneState.temperament != w.recordedTemperament)
        writeLine(SCENARIO_TEMPERAMENT, w.recordedTemperament = toneState.temperament);
}

// Writes down what a command did to the engine. Amplitude and note calls replay as they are.
// quellet-render's `ref` retunes its own selection, which stays at C5, so a changed A4 with
// another note selected is followed by that note: the two leave the same pending step and a
// requested ramp, as the one call here did.
// `argument` is what the setter was given: the slider position or the A4 before its clamp.
void recordCommand(const SetterView& before, int32_t argument) {
    const SetterView after = viewSetters();
    if (after.targetAmplitude != before.targetAmplitude) writeLine(SCENARIO_AMP, argument);
    if (after.pendingVoice != before.pendingVoice) writeLine(SCENARIO_VOICE, after.pendingVoice);
    if (after.referencePitch != before.referencePitch ||
        after.pendingPhaseStep != before.pendingPhaseStep)
        writeTuning();
    if (after.referencePitch != before.referencePitch) {
        writeLine(SCENARIO_REF, argument);
        if (selectedNoteIndex() != START_NOTE_INDEX) writeLine(SCENARIO_NOTE, selectedNoteIndex());
    } else if (after.pendingPhaseStep != before.pendingPhaseStep) {
        writeLine(SCENARIO_NOTE, selectedNoteIndex());
    }
}

// One field of the answer: its bit and its index, or nothing.
int32_t effectField(int index, int32_t bit, int shift) {
    return index >= 0 ? bit | static_cast<int32_t>(index) << shift : 0;
}

int32_t effectBits(const SelectionEffect& effect) {
    return effectField(effect.octaveButton, QUELLET_EFFECT_OCTAVE, QUELLET_EFFECT_OCTAVE_SHIFT) |
           effectField(effect.noteButton, QUELLET_EFFECT_NOTE, QUELLET_EFFECT_NOTE_SHIFT) |
           effectField(effect.referenceItem, QUELLET_EFFECT_REFERENCE,
                       QUELLET_EFFECT_REFERENCE_SHIFT);
}

}  // namespace

extern "C" {

// Starts the engine at the AudioContext's rate (or the default one where the tables cannot
// work with it) and installs the start pitch; the amplitude stays 0 until the page sends the
// slider's start position. Starting again starts afresh. Returns the rate used.
EMSCRIPTEN_KEEPALIVE int32_t quelletStart(int32_t contextRate) {
    resetToneState();
    worklet.length = 0;
    worklet.text[0] = 0;
    worklet.outOfMemory = false;
    worklet.recordedTemperament = 0;
    worklet.recordedKey = QUELLET_START_KEY;
    worklet.recorder = {appendLine, 0};
    startEngine(usableMixRate(contextRate));
    toneState.running.store(1);
    writeLine(SCENARIO_RATE, rateInForce());
    writeLine(SCENARIO_START);
    return rateInForce();
}

EMSCRIPTEN_KEEPALIVE int16_t* quelletBlock(void) { return worklet.block; }

// The next block into quelletBlock(); silence before the start.
EMSCRIPTEN_KEEPALIVE void quelletRender(void) {
    if (!started()) return;
    // One thread renders and commands, so the hand-off is always free here.
    withRenderHandoff([] { renderBlock(worklet.block); });
    recordRenderedBlock(worklet.recorder);
}

// A control's action, as the desktop dialogs pass it on. Values outside a control's range and
// unknown controls are ignored (result 0), as is anything before the start. Returns what to
// show: the QUELLET_EFFECT_* bits and the indexes beside them (protocol.h).
EMSCRIPTEN_KEEPALIVE int32_t quelletCommand(int32_t control, int32_t value) {
    if (!started()) return 0;
    const SetterView before = viewSetters();
    int32_t argument = value;
    SelectionEffect effect;
    switch (control) {
    case CONTROL_AMPLITUDE:
        if (value < 0 || value > 100) return 0;
        onAmplitudePosition(value);
        break;
    case CONTROL_OCTAVE:
        if (value < 0 || value >= OCTAVE_BUTTON_COUNT) return 0;
        effect = chooseOctave(value);
        break;
    case CONTROL_NOTE:
        if (value < 0 || value >= NOTE_BUTTON_COUNT) return 0;
        effect = chooseNote(value);
        break;
    case CONTROL_REFERENCE:
        if (value < -1 || value >= REFERENCE_ITEM_COUNT) return 0;
        effect = chooseReferenceItem(value);
        argument = REFERENCE_PITCH_MIN + value;  // none (-1) gives 399, which clamps to 400
        break;
    case CONTROL_RESET:
        effect = resetReferencePitch();
        argument = REFERENCE_PITCH_DEFAULT;
        break;
    case CONTROL_TEMPERAMENT:
        if (value < 0 || value >= TEMPERAMENT_ITEM_COUNT) return 0;
        effect = chooseTemperamentItem(value);
        break;
    case CONTROL_KEY:
        if (value < 0 || value >= KEY_ITEM_COUNT) return 0;
        effect = chooseKeyItem(value);
        break;
    case CONTROL_VOICE:
        if (value < 0 || value >= VOICE_ITEM_COUNT) return 0;
        effect = chooseVoiceItem(value);
        break;
    default:
        return 0;
    }
    recordCommand(before, argument);
    return effectBits(effect);
}

// Everything done since the start as a scenario; the text stays valid until the next call
// into the module.
EMSCRIPTEN_KEEPALIVE const char* quelletScenario(void) {
    flushScenarioRenders(worklet.recorder);
    return worklet.text;
}

// The tone's return after the browser suspended the context (a hidden page, a locked phone):
// from silence through the renderer's glide, at the chosen pitch and loudness, as the
// desktop's does after a lost server. Between blocks; written down as `silence`.
EMSCRIPTEN_KEEPALIVE void quelletResumeFromSilence(void) {
    if (!started()) return;
    withRenderHandoff(fadeInFromSilence);
    writeLine(SCENARIO_SILENCE);
}

EMSCRIPTEN_KEEPALIVE int32_t quelletSampleRate(void) { return rateInForce(); }

// What the page's readout shows: the selected note (0 is C2), A4, the pitch the tone is going
// to in Hz, the pending phase step (cycles per frame) times the rate: the engine's own number
// rather than the page's idea of it, and how far the temperament moves the note from equal
// temperament, in cents.
EMSCRIPTEN_KEEPALIVE int32_t quelletNoteIndex(void) { return selectedNoteIndex(); }
EMSCRIPTEN_KEEPALIVE int32_t quelletReferencePitch(void) { return toneState.referencePitch; }
EMSCRIPTEN_KEEPALIVE double quelletFrequency(void) {
    return toneState.pendingPhaseStep.load(std::memory_order_relaxed) * rateInForce();
}
EMSCRIPTEN_KEEPALIVE double quelletCents(void) {
    return temperedOffsetCents(toneState.temperament, toneState.key, selectedNoteIndex());
}

}  // extern "C"
