// What each tone control does to the selection and the tone, without any toolkit. Both front
// ends call these from their control handlers and then update what the user sees.
#pragma once

#include <cstdint>

// What the front end must show after a command.
struct SelectionEffect {
    bool highlightOctave = false;  // press in button IDC_OCTAVE_2 + toneState.octaveIndex
    bool highlightNote = false;    // press in button IDC_NOTE_C + toneState.noteIndex
    bool selectDefaultPitch = false;  // select list item REFERENCE_ITEM_DEFAULT ("440Hz")
};

constexpr int REFERENCE_ITEM_COUNT = 100;   // "400Hz" .. "499Hz"
constexpr int REFERENCE_ITEM_DEFAULT = 40;  // "440Hz"
constexpr int START_AMPLITUDE_PERCENT = 33;

// A command from control `id` (a button click or any notification of the A4 list).
// `listItem` is the list's current item index, or -1 when it has none; it is read only for
// the list. Unknown ids do nothing.
SelectionEffect onToneCommand(int id, int listItem);

// The slider's position, as the control reports it; only the low 16 bits are used.
void onAmplitudePosition(int position);
