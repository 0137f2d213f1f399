#include "tone_selection.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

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

// Appends to a fixed buffer, always terminated; what does not fit is left out. By hand rather
// than through printf: the Windows program links statically, and printf's number formatting
// alone would add about a third to it.
struct TextBuffer {
    char* text;
    size_t size;
    size_t length = 0;

    void add(const char* part) {
        while (*part && length + 1 < size) text[length++] = *part++;
        text[length] = '\0';
    }
    void add(long number) {
        char digits[24];
        int n = 0;
        do digits[n++] = static_cast<char>('0' + number % 10);
        while ((number /= 10) > 0);
        char reversed[24];
        for (int i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
        reversed[n] = '\0';
        add(reversed);
    }
    // A non-negative count of hundredths (or tenths) as "12.34" (or "12.3").
    void addFixed(long scaled, long scale) {
        add(scaled / scale);
        add(".");
        for (long digit = scale / 10; digit > 0; digit /= 10) add((scaled / digit) % 10);
    }
};

PitchReadout pitchReadout() {
    const uint8_t index = selectedNoteIndex();
    const char* note = KEY_NAMES[toneState.noteIndex % KEY_COUNT];
    const long octave = toneState.octaveIndex + 2;
    const long hundredthsHz = std::lround(toneState.referencePitch * noteRatio(index) * 100.0);
    // Tenths of a cent, as shown: a deviation that rounds to 0.0 is not shown at all.
    const long tenths = std::lround(
        temperedOffsetCents(toneState.temperament, toneState.key, index) * 10.0);
    PitchReadout readout;
    TextBuffer shown{readout.shown, sizeof readout.shown};
    TextBuffer spoken{readout.spoken, sizeof readout.spoken};
    shown.add(note);
    shown.add(octave);
    shown.add(" ");
    shown.addFixed(hundredthsHz, 100);
    shown.add(" Hz");
    // "C#" is read aloud as "C number sign": the spoken form names the sharp.
    const char letter[2] = {note[0], '\0'};
    spoken.add(letter);
    if (note[1] == '#') spoken.add(" sharp");
    spoken.add(" ");
    spoken.add(octave);
    spoken.add(", ");
    spoken.addFixed(hundredthsHz, 100);
    spoken.add(" Hz");
    if (tenths != 0) {
        shown.add(tenths < 0 ? " \u2212" : " +");
        shown.addFixed(std::labs(tenths), 10);
        shown.add(" cents");
        spoken.add(tenths < 0 ? ", minus " : ", plus ");
        spoken.addFixed(std::labs(tenths), 10);
        spoken.add(" cents");
    }
    return readout;
}

// The mask wraps rather than clamps: -1 becomes 65535.
void onAmplitudePosition(int position) { setAmplitude(static_cast<uint16_t>(position & 0xffff)); }

void fadeInAtStart() { setAmplitude(START_AMPLITUDE_PERCENT); }

void fadeOutAtClose() { setAmplitude(0); }
