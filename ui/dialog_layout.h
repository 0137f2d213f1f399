// The main dialog's layout, written once: the resource script, the Qt window, the web page
// and the tests all read it. Plain preprocessor so that windres (which runs the C
// preprocessor over the resource script) can expand it too.
//
// QUELLET_DIALOG_CONTROLS(X) calls X(id, class, text, style, x, y, width, height) once per
// control, in template order, which is also the tab order. Rectangles are in dialog units.
// Captions are as wide as their text needs at 96, 144 and 192 DPI in the dialog's font (a
// static too narrow wraps its text or cuts it), so some reach beyond what the text needs at
// one DPI; the dialog's width leaves "100%" room at the right edge.
// The style holds the bits beyond WS_CHILD | WS_VISIBLE, spelt as the Windows headers spell
// them; a reader without those headers simply leaves the argument unused.
#pragma once

#include "resource.h"

#define QUELLET_DIALOG_WIDTH 228
#define QUELLET_DIALOG_HEIGHT 150

// The trackbar as the page draws it, in dialog units: room at each end, and the thumb's width;
// the scale's ticks sit under the thumb's centre at their values.
#define QUELLET_SLIDER_END_ROOM 4
#define QUELLET_SLIDER_THUMB_WIDTH 6

#define QUELLET_STATIC_STYLE WS_GROUP | SS_LEFT
#define QUELLET_BUTTON_STYLE WS_TABSTOP | BS_PUSHBUTTON
#define QUELLET_LIST_STYLE WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL

// clang-format off
#define QUELLET_DIALOG_CONTROLS(X) \
    X(-1,            "Static",            "Amplitude:", QUELLET_STATIC_STYLE, 2, 2, 36, 8) \
    X(IDC_AMPLITUDE, "msctls_trackbar32", "Slider1",    WS_TABSTOP | TBS_HORZ | TBS_BOTTOM, 0, 12, 225, 17) \
    X(-1,            "Static",            "0%",         QUELLET_STATIC_STYLE, 5, 28, 12, 8) \
    X(-1,            "Static",            "25%",        QUELLET_STATIC_STYLE, 55, 28, 16, 8) \
    X(-1,            "Static",            "50%",        QUELLET_STATIC_STYLE, 107, 28, 16, 8) \
    X(-1,            "Static",            "75%",        QUELLET_STATIC_STYLE, 159, 28, 16, 8) \
    X(-1,            "Static",            "100%",       QUELLET_STATIC_STYLE, 208, 28, 20, 8) \
    X(-1,            "Static",            "Octave:",    QUELLET_STATIC_STYLE, 2, 42, 28, 8) \
    X(IDC_OCTAVE_2,  "Button",            "2",          QUELLET_BUTTON_STYLE, 5, 52, 42, 12) \
    X(IDC_OCTAVE_3,  "Button",            "3",          QUELLET_BUTTON_STYLE, 48, 52, 42, 12) \
    X(IDC_OCTAVE_4,  "Button",            "4",          QUELLET_BUTTON_STYLE, 91, 52, 42, 12) \
    X(IDC_OCTAVE_5,  "Button",            "5",          QUELLET_BUTTON_STYLE, 134, 52, 42, 12) \
    X(IDC_OCTAVE_6,  "Button",            "6",          QUELLET_BUTTON_STYLE, 177, 52, 42, 12) \
    X(-1,            "Static",            "Note:",      QUELLET_STATIC_STYLE, 2, 70, 17, 8) \
    X(IDC_NOTE_C,    "Button",            "C",          QUELLET_BUTTON_STYLE, 5, 80, 16, 12) \
    X(IDC_NOTE_CS,   "Button",            "C#",         QUELLET_BUTTON_STYLE, 23, 80, 16, 12) \
    X(IDC_NOTE_D,    "Button",            "D",          QUELLET_BUTTON_STYLE, 41, 80, 16, 12) \
    X(IDC_NOTE_DS,   "Button",            "D#",         QUELLET_BUTTON_STYLE, 59, 80, 16, 12) \
    X(IDC_NOTE_E,    "Button",            "E",          QUELLET_BUTTON_STYLE, 77, 80, 16, 12) \
    X(IDC_NOTE_F,    "Button",            "F",          QUELLET_BUTTON_STYLE, 95, 80, 16, 12) \
    X(IDC_NOTE_FS,   "Button",            "F#",         QUELLET_BUTTON_STYLE, 113, 80, 16, 12) \
    X(IDC_NOTE_G,    "Button",            "G",          QUELLET_BUTTON_STYLE, 131, 80, 16, 12) \
    X(IDC_NOTE_GS,   "Button",            "G#",         QUELLET_BUTTON_STYLE, 149, 80, 16, 12) \
    X(IDC_NOTE_A,    "Button",            "A",          QUELLET_BUTTON_STYLE, 167, 80, 16, 12) \
    X(IDC_NOTE_AS,   "Button",            "A#",         QUELLET_BUTTON_STYLE, 185, 80, 16, 12) \
    X(IDC_NOTE_B,    "Button",            "B",          QUELLET_BUTTON_STYLE, 203, 80, 16, 12) \
    X(-1,            "Static",            "A4 tuning:", QUELLET_STATIC_STYLE, 4, 101, 34, 8) \
    X(IDC_A4_TUNING, "ComboBox",          "",           WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, 40, 99, 50, 10) \
    X(IDC_RESET,     "Button",            "Reset",      QUELLET_BUTTON_STYLE, 94, 99, 28, 12) \
    X(IDC_READOUT,   "Static",            "",           QUELLET_STATIC_STYLE | SS_NOPREFIX, 128, 101, 95, 8) \
    X(-1,            "Static",            "Temperament:", QUELLET_STATIC_STYLE, 4, 117, 48, 8) \
    X(IDC_TEMPERAMENT, "ComboBox",        "",           QUELLET_LIST_STYLE, 54, 115, 86, 10) \
    X(-1,            "Static",            "Key:",       QUELLET_STATIC_STYLE, 144, 117, 15, 8) \
    X(IDC_KEY,       "ComboBox",          "",           QUELLET_LIST_STYLE, 161, 115, 28, 10) \
    X(-1,            "Static",            "Sound:",     QUELLET_STATIC_STYLE, 4, 133, 24, 8) \
    X(IDC_VOICE,     "ComboBox",          "",           QUELLET_LIST_STYLE, 54, 131, 50, 10)
// clang-format on

// What a screen reader says for the octave and note buttons, whose texts alone say too little:
// "2" names no row, and a speech synthesiser reads "C#" as "C number sign". The rows' group
// names are their captions without the colon. X(id, spoken name), in template order.
// clang-format off
#define QUELLET_SPOKEN_NAMES(X) \
    X(IDC_OCTAVE_2, "Octave 2") \
    X(IDC_OCTAVE_3, "Octave 3") \
    X(IDC_OCTAVE_4, "Octave 4") \
    X(IDC_OCTAVE_5, "Octave 5") \
    X(IDC_OCTAVE_6, "Octave 6") \
    X(IDC_NOTE_C,   "C") \
    X(IDC_NOTE_CS,  "C sharp") \
    X(IDC_NOTE_D,   "D") \
    X(IDC_NOTE_DS,  "D sharp") \
    X(IDC_NOTE_E,   "E") \
    X(IDC_NOTE_F,   "F") \
    X(IDC_NOTE_FS,  "F sharp") \
    X(IDC_NOTE_G,   "G") \
    X(IDC_NOTE_GS,  "G sharp") \
    X(IDC_NOTE_A,   "A") \
    X(IDC_NOTE_AS,  "A sharp") \
    X(IDC_NOTE_B,   "B")
// clang-format on

// The two rows of selection buttons as groups, for screen readers: X(first id, last id, group
// name), the name being the row's caption without its colon.
// clang-format off
#define QUELLET_BUTTON_GROUPS(X) \
    X(IDC_OCTAVE_2, IDC_OCTAVE_6, "Octave") \
    X(IDC_NOTE_C,   IDC_NOTE_B,   "Note")
// clang-format on
