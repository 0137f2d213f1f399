// What each tone control does to the selection and the tone, without any toolkit and without
// any control ids: both front ends map their own controls onto these and then update what the
// user sees.
#pragma once

#include <cstdint>

#include "protocol.h"

// What the front end must show after a command, so that it needs no look into the tone's
// state: -1 where the command changes nothing the controls show.
struct SelectionEffect {
    int octaveButton = -1;     // the octave button to press in, 0 for "2"
    int noteButton = -1;       // the note button to press in, 0 for "C"
    int referenceItem = -1;    // the A4 list item to select, 0 for "400Hz"
    int temperamentItem = -1;  // the Temperament list item, 0 for "Equal"
    int keyItem = -1;          // the Key list item, 0 for "C"
    int voiceItem = -1;        // the Sound list item, 0 for "Sine"
};

constexpr int OCTAVE_BUTTON_COUNT = QUELLET_OCTAVE_COUNT;    // "2" .. "6"
constexpr int NOTE_BUTTON_COUNT = QUELLET_NOTES_PER_OCTAVE;  // "C" .. "B"
constexpr int REFERENCE_ITEM_COUNT =                         // "400Hz" .. "499Hz"
    QUELLET_REFERENCE_PITCH_MAX - QUELLET_REFERENCE_PITCH_MIN + 1;
constexpr int REFERENCE_ITEM_DEFAULT =  // "440Hz"
    QUELLET_REFERENCE_PITCH_DEFAULT - QUELLET_REFERENCE_PITCH_MIN;
constexpr int START_AMPLITUDE_PERCENT = QUELLET_START_AMPLITUDE_PERCENT;
constexpr int TEMPERAMENT_ITEM_COUNT = QUELLET_TEMPERAMENT_COUNT;
constexpr int KEY_ITEM_COUNT = QUELLET_KEY_COUNT;
constexpr int VOICE_ITEM_COUNT = QUELLET_VOICE_COUNT;

// The texts of the Temperament, Key and Sound lists' items, in list order.
const char* temperamentItemText(int item);
const char* keyItemText(int item);
const char* voiceItemText(int item);

// The selection as it stands, every field set: what the controls show when they are set up.
SelectionEffect currentSelection();
// The octave button `index` (0 for "2") was pressed.
SelectionEffect chooseOctave(int index);
// The note button `index` (0 for "C") was pressed.
SelectionEffect chooseNote(int index);
// The A4 list reported item `listItem`, or -1 when it has none selected.
SelectionEffect chooseReferenceItem(int listItem);
// Reset: A4 back to 440 Hz, octave and note kept. The temperament and its key stay: they
// belong to the instrument being tuned, A4 to the fork it is tuned from.
SelectionEffect resetReferencePitch();
// The Temperament, Key and Sound lists reported item `listItem` (the lists show it already).
SelectionEffect chooseTemperamentItem(int listItem);
SelectionEffect chooseKeyItem(int listItem);
SelectionEffect chooseVoiceItem(int listItem);

// The pitch that the selection sounds, as the readout shows it ("E4 327.03 Hz −13.7 cents";
// the cents only where the temperament moves the note from equal temperament, with a real
// minus) and as a screen reader should say it ("E 4, 327.03 Hz, minus 13.7 cents": "C#" read
// aloud is "C number sign"). UTF-8.
// Fixed buffers, not strings: the Windows program links statically, and a string's exceptions
// would bring the C++ library's error reporting into it (about 190 KB).
struct PitchReadout {
    char shown[48];
    char spoken[80];
};
PitchReadout pitchReadout();

// The slider's position, as the control reports it; only the low 16 bits are used.
void onAmplitudePosition(int position);

// The window is up: the tone fades in from silence to the slider's start position.
void fadeInAtStart();

// A close request: the tone glides to silence, and the front end keeps its window up for
// CLOSE_FADE_MS before it goes (and the stream with it). The glide's time constant is 1/80 s.
void fadeOutAtClose();
constexpr int CLOSE_FADE_MS = 225;
