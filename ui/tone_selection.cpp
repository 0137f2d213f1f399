#include "tone_selection.h"

#include "tone_state.h"

SelectionEffect currentSelection() {
    SelectionEffect effect;
    effect.octaveButton = toneState.octaveIndex;
    effect.noteButton = toneState.noteIndex;
    effect.referenceItem = toneState.referencePitch - REFERENCE_PITCH_MIN;
    return effect;
}

SelectionEffect chooseOctave(int index) {
    toneState.octaveIndex = static_cast<uint8_t>(index);
    setNote(selectedNoteIndex());
    SelectionEffect effect;
    effect.octaveButton = toneState.octaveIndex;
    return effect;
}

SelectionEffect chooseNote(int index) {
    toneState.noteIndex = static_cast<uint8_t>(index);
    setNote(selectedNoteIndex());
    SelectionEffect effect;
    effect.noteButton = toneState.noteIndex;
    return effect;
}

SelectionEffect chooseReferenceItem(int listItem) {
    // No selection (-1) lands on 399, which the clamp turns into 400.
    setReferencePitch(REFERENCE_PITCH_MIN + listItem);
    return {};
}

SelectionEffect resetReferencePitch() {
    setReferencePitch(REFERENCE_PITCH_DEFAULT);
    SelectionEffect effect;
    effect.referenceItem = REFERENCE_ITEM_DEFAULT;
    return effect;
}

void onAmplitudePosition(int position) { setAmplitude(static_cast<uint16_t>(position & 0xffff)); }

void fadeInAtStart() { setAmplitude(START_AMPLITUDE_PERCENT); }

void fadeOutAtClose() { setAmplitude(0); }
