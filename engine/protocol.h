// The numbers the engine, the front ends and the web page's scripts share, written once: the
// block size, the selection at start, and the commands of the page's engine module with the
// bits of their answer. Plain preprocessor macros, so that the web build can run this file
// through the preprocessor into the page's JavaScript (ui/web/protocol.js.in); the C++
// constants are defined from these.
#pragma once

// Frames the engine renders per block.
#define QUELLET_MIX_BLOCK_FRAMES 4096

// The selection at start: octave "5" (index 3 of "2" .. "6"), note "C", A4 at 440 Hz, the
// slider at 33 %.
#define QUELLET_OCTAVE_COUNT 5
#define QUELLET_NOTES_PER_OCTAVE 12
#define QUELLET_START_OCTAVE 3
#define QUELLET_START_NOTE 0
#define QUELLET_REFERENCE_PITCH_MIN 400
#define QUELLET_REFERENCE_PITCH_MAX 499
#define QUELLET_REFERENCE_PITCH_DEFAULT 440
#define QUELLET_START_AMPLITUDE_PERCENT 33
#define QUELLET_AMPLITUDE_MAX 100

// The web module's commands (quelletCommand's first argument) and the value each takes.
#define QUELLET_CONTROL_AMPLITUDE 0  // slider position 0..100
#define QUELLET_CONTROL_OCTAVE 1     // octave button 0..4
#define QUELLET_CONTROL_NOTE 2       // note button 0..11
#define QUELLET_CONTROL_REFERENCE 3  // A4 list item 0..99, -1 for none
#define QUELLET_CONTROL_RESET 4
#define QUELLET_CONTROL_TEMPERAMENT 5  // Temperament list item 0..6
#define QUELLET_CONTROL_KEY 6          // Key list item 0..11
#define QUELLET_CONTROL_VOICE 7        // Sound list item 0..3

// A command's answer, what the page must show: a bit for each of the octave button, the note
// button and the A4 list item to show, and each one's index in a byte of its own.
#define QUELLET_EFFECT_OCTAVE 1
#define QUELLET_EFFECT_NOTE 2
#define QUELLET_EFFECT_REFERENCE 4
#define QUELLET_EFFECT_OCTAVE_SHIFT 8
#define QUELLET_EFFECT_NOTE_SHIFT 16
#define QUELLET_EFFECT_REFERENCE_SHIFT 24

// The lists beyond the note buttons, in list order, each item's first entry its index name and
// the second its text; the first item is the start. The front ends and the page build their
// lists from these, the engine its tables (temperament.h, voice.h).
#define QUELLET_TEMPERAMENTS(ROW)                     \
    ROW(TEMPERAMENT_EQUAL, "Equal")                   \
    ROW(TEMPERAMENT_PYTHAGOREAN, "Pythagorean")       \
    ROW(TEMPERAMENT_MEANTONE, "Meantone 1/4 comma")   \
    ROW(TEMPERAMENT_WERCKMEISTER, "Werckmeister III") \
    ROW(TEMPERAMENT_KIRNBERGER, "Kirnberger III")     \
    ROW(TEMPERAMENT_VALLOTTI, "Vallotti")             \
    ROW(TEMPERAMENT_JUST, "Just (major)")
#define QUELLET_TEMPERAMENT_COUNT 7

// The key of a temperament: the note its table starts from, "C" .. "B" as the note buttons.
#define QUELLET_KEYS(ROW) \
    ROW(KEY_C, "C")       \
    ROW(KEY_CS, "C#")     \
    ROW(KEY_D, "D")       \
    ROW(KEY_DS, "D#")     \
    ROW(KEY_E, "E")       \
    ROW(KEY_F, "F")       \
    ROW(KEY_FS, "F#")     \
    ROW(KEY_G, "G")       \
    ROW(KEY_GS, "G#")     \
    ROW(KEY_A, "A")       \
    ROW(KEY_AS, "A#")     \
    ROW(KEY_B, "B")
#define QUELLET_KEY_COUNT 12
#define QUELLET_START_KEY 0

// The tone's voices: the pure sine, then sums of harmonics (voice.cpp has their tables).
#define QUELLET_VOICES(ROW) \
    ROW(VOICE_SINE, "Sine") \
    ROW(VOICE_SOFT, "Soft") \
    ROW(VOICE_REED, "Reed") \
    ROW(VOICE_BRIGHT, "Bright")
#define QUELLET_VOICE_COUNT 4
