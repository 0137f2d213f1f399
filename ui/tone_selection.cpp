#include "tone_selection.h"

#include "../engine/tone_state.h"
#include "../res/resource.h"

SelectionEffect onToneCommand(int id, int listItem) {
    SelectionEffect effect;
    ToneState& t = toneState;
    if (id >= IDC_OCTAVE_2 && id <= IDC_OCTAVE_6) {
        t.octaveIndex = static_cast<uint8_t>(id - IDC_OCTAVE_2);
        setNote(selectedNoteIndex());
        effect.highlightOctave = true;
    } else if (id >= IDC_NOTE_C && id <= IDC_NOTE_B) {
        t.noteIndex = static_cast<uint8_t>(id - IDC_NOTE_C);
        setNote(selectedNoteIndex());
        effect.highlightNote = true;
    } else if (id == IDC_A4_TUNING) {
        // No selection (-1) lands on 399, which the clamp turns into 400.
        setReferencePitch(REFERENCE_PITCH_MIN + listItem);
    } else if (id == IDC_RESET) {
        effect.selectDefaultPitch = true;
        t.referencePitch = REFERENCE_PITCH_DEFAULT;
        setNote(selectedNoteIndex());
    }
    return effect;
}

void onAmplitudePosition(int position) { setAmplitude(static_cast<uint16_t>(position & 0xffff)); }
