/*
 * Passes the user's choices in the tone controls to the selection functions and shows the outcome
 * in the dialog. Start-up and commands both end in showSelectionEffect, which takes a
 * SelectionEffect and updates lists, buttons, readout and screen reader notices from it. The
 * slider goes its own way: its position is read and handed on without a SelectionEffect. Nothing
 * is stored here; list choices are read back from the controls by index, so the order of filling
 * must match the item numbers.
 */
#include "tone_controls.h"

#include <commctrl.h>

#include <cstdint>

#include "control_accessibility.h"
#include "resource.h"
#include "tone_selection.h"
#include "tone_state.h"  // REFERENCE_PITCH_MIN, REFERENCE_PITCH_MAX

// Button ids are turned into indexes by subtraction and back by addition, so each row's ids must
// run without gaps.
static_assert(IDC_OCTAVE_6 - IDC_OCTAVE_2 + 1 == OCTAVE_BUTTON_COUNT, "one id per octave button");
static_assert(IDC_NOTE_B - IDC_NOTE_C + 1 == NOTE_BUTTON_COUNT, "one id per note button");

namespace {

// BM_SETSTATE changes only the pressed look and sends no click, so this cannot re-enter the
// command handler. The whole row is released first, so the previous choice needn't be remembered.
void highlightButtonRow(HWND dialog, int first, int count, uint8_t index) {
    for (int id = first; id < first + count; ++id)
        SendDlgItemMessageW(dialog, id, BM_SETSTATE, FALSE, 0);
    SendDlgItemMessageW(dialog, first + index, BM_SETSTATE, TRUE, 0);
}

void highlightOctaveButton(HWND dialog, uint8_t index) {
    highlightButtonRow(dialog, IDC_OCTAVE_2, OCTAVE_BUTTON_COUNT, index);
    showChosenOctave(dialog, index);
}

void highlightNoteButton(HWND dialog, uint8_t index) {
    highlightButtonRow(dialog, IDC_NOTE_C, NOTE_BUTTON_COUNT, index);
    showChosenNote(dialog, index);
}

// A negative item leaves the list as it is. CB_SETCURSEL raises no CBN_SELCHANGE, so the update
// does not come back as a command.
void selectListItem(HWND dialog, int id, int item) {
    if (item >= 0) SendDlgItemMessageW(dialog, id, CB_SETCURSEL, WPARAM(item), 0);
}

// The pitch the selection sounds, in the static beside the A4 row.
void showReadout(HWND dialog) {
    wchar_t text[64];
    // The length -1 converts the terminator too. On failure, such as text too long for the buffer,
    // the readout is blanked.
    if (MultiByteToWideChar(CP_UTF8, 0, pitchReadout().shown, -1, text, 64) == 0) text[0] = L'\0';
    SetDlgItemTextW(dialog, IDC_READOUT, text);
}

void showSelectionEffect(HWND dialog, const SelectionEffect& effect) {
    selectListItem(dialog, IDC_A4_TUNING, effect.referenceItem);
    selectListItem(dialog, IDC_TEMPERAMENT, effect.temperamentItem);
    selectListItem(dialog, IDC_KEY, effect.keyItem);
    selectListItem(dialog, IDC_VOICE, effect.voiceItem);
    if (effect.octaveButton >= 0) highlightOctaveButton(dialog, uint8_t(effect.octaveButton));
    if (effect.noteButton >= 0) highlightNoteButton(dialog, uint8_t(effect.noteButton));
    // The lists also change by themselves (keys on a closed list), and then say nothing here;
    // the readout is said after them, only when the pitch changed.
    for (int id : {IDC_A4_TUNING, IDC_TEMPERAMENT, IDC_KEY, IDC_VOICE}) announceValue(dialog, id);
    showReadout(dialog);
    announceReadout(dialog);
}

// Gives CB_ERR (-1) when the list has no selection.
int listItem(HWND dialog, int id) {
    return static_cast<int>(SendDlgItemMessageW(dialog, id, CB_GETCURSEL, 0, 0));
}

void fillList(HWND dialog, int id, const char* (*itemText)(int), int count) {
    wchar_t item[32];
    for (int i = 0; i < count; ++i) {
        if (MultiByteToWideChar(CP_UTF8, 0, itemText(i), -1, item, 32) == 0) item[0] = L'\0';
        SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
}

SelectionEffect toneCommand(HWND dialog, int id) {
    // The first id of a row gives index 0: IDC_NOTE_C + 9 becomes chooseNote(9).
    if (id >= IDC_OCTAVE_2 && id <= IDC_OCTAVE_6) return chooseOctave(id - IDC_OCTAVE_2);
    if (id >= IDC_NOTE_C && id <= IDC_NOTE_B) return chooseNote(id - IDC_NOTE_C);
    if (id == IDC_A4_TUNING) return chooseReferenceItem(listItem(dialog, IDC_A4_TUNING));
    if (id == IDC_RESET) return resetReferencePitch();
    if (id == IDC_TEMPERAMENT) return chooseTemperamentItem(listItem(dialog, IDC_TEMPERAMENT));
    if (id == IDC_KEY) return chooseKeyItem(listItem(dialog, IDC_KEY));
    if (id == IDC_VOICE) return chooseVoiceItem(listItem(dialog, IDC_VOICE));
    return {};
}

}  // namespace

void initToneControls(HWND dialog) {
    installControlAccessibility(dialog);
    // Posted: the trackbar takes them once the dialog's loop runs.
    const HWND slider = GetDlgItem(dialog, IDC_AMPLITUDE);
    // Posted messages keep their order, so the range is set before the position, which the
    // trackbar would otherwise clamp to its old range.
    PostMessageW(slider, TBM_SETRANGEMIN, 1, 0);
    PostMessageW(slider, TBM_SETRANGEMAX, 1, 100);
    PostMessageW(slider, TBM_SETPOS, 1, START_AMPLITUDE_PERCENT);
    PostMessageW(slider, TBM_SETTIC, 1, 75);
    PostMessageW(slider, TBM_SETTIC, 1, 50);
    PostMessageW(slider, TBM_SETTIC, 1, 25);

    wchar_t item[16];
    // Item i stands for REFERENCE_PITCH_MIN + i hertz.
    for (int hz = REFERENCE_PITCH_MIN; hz <= REFERENCE_PITCH_MAX; ++hz) {
        wsprintfW(item, L"%dHz", hz);
        SendDlgItemMessageW(dialog, IDC_A4_TUNING, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    fillList(dialog, IDC_TEMPERAMENT, temperamentItemText, TEMPERAMENT_ITEM_COUNT);
    fillList(dialog, IDC_KEY, keyItemText, KEY_ITEM_COUNT);
    fillList(dialog, IDC_VOICE, voiceItemText, VOICE_ITEM_COUNT);
    // Comes after the filling, since an item can be selected only once it exists.
    showSelectionEffect(dialog, currentSelection());
}

void onToneControlCommand(HWND dialog, int id) {
    showSelectionEffect(dialog, toneCommand(dialog, id));
}

void onAmplitudeScroll(HWND dialog) {
    onAmplitudePosition(
        static_cast<int>(SendDlgItemMessageW(dialog, IDC_AMPLITUDE, TBM_GETPOS, 0, 0)));
    announceValue(dialog, IDC_AMPLITUDE);
}
