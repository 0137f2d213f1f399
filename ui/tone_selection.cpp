#include "tone_selection.h"

#include <cmath>
#include <cstdio>

#include "temperament.h"
#include "tone_state.h"
#include "voice.h"

SelectionEffect currentSelection() {
    SelectionEffect effect;
    effect.octaveButton = toneState.octaveIndex;
    effect.noteButton = toneState.noteIndex;
    effect.referenceItem = toneState.referencePitch - REFERENCE_PITCH_MIN;
    effect.temperamentItem = toneState.temperament;
    effect.keyItem = toneState.key;
    effect.voiceItem = toneState.pendingVoice.load(std::memory_order_relaxed);
    return effect;
}

static const char* itemText(const char* const* texts, int count, int item) {
    return item >= 0 && item < count ? texts[item] : "";
}

const char* temperamentItemText(int item) {
    return itemText(TEMPERAMENT_NAMES, TEMPERAMENT_COUNT, item);
}
const char* keyItemText(int item) { return itemText(KEY_NAMES, KEY_COUNT, item); }
const char* voiceItemText(int item) { return itemText(VOICE_NAMES, VOICE_COUNT, item); }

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

// No selection (-1) keeps the choice in force, as the lists cannot be emptied by the user.
SelectionEffect chooseTemperamentItem(int listItem) {
    if (listItem >= 0) setTemperament(static_cast<uint8_t>(listItem));
    return {};
}

SelectionEffect chooseKeyItem(int listItem) {
    if (listItem >= 0) setKey(static_cast<uint8_t>(listItem));
    return {};
}

SelectionEffect chooseVoiceItem(int listItem) {
    if (listItem >= 0) setVoice(static_cast<uint8_t>(listItem));
    return {};
}

PitchReadout pitchReadout() {
    const uint8_t index = selectedNoteIndex();
    const char* note = KEY_NAMES[toneState.noteIndex % KEY_COUNT];
    const int octave = toneState.octaveIndex + 2;
    const double hz = toneState.referencePitch * noteRatio(index);
    // Tenths of a cent, as shown: a deviation that rounds to 0.0 is not shown at all.
    const long tenths = std::lround(
        temperedOffsetCents(toneState.temperament, toneState.key, index) * 10.0);
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, "%.2f Hz", hz);
    std::string spokenNote = note;
    if (spokenNote.size() == 2) spokenNote = spokenNote.substr(0, 1) + " sharp";
    PitchReadout readout;
    readout.shown = std::string(note) + std::to_string(octave) + " " + frequency;
    readout.spoken = spokenNote + " " + std::to_string(octave) + ", " + frequency;
    if (tenths != 0) {
        char cents[32];
        std::snprintf(cents, sizeof cents, "%ld.%ld cents", std::labs(tenths) / 10,
                      std::labs(tenths) % 10);
        readout.shown += std::string(tenths < 0 ? " \u2212" : " +") + cents;
        readout.spoken += std::string(tenths < 0 ? ", minus " : ", plus ") + cents;
    }
    return readout;
}

void onAmplitudePosition(int position) { setAmplitude(static_cast<uint16_t>(position & 0xffff)); }

void fadeInAtStart() { setAmplitude(START_AMPLITUDE_PERCENT); }

void fadeOutAtClose() { setAmplitude(0); }
