// What a screen reader gets from the dialog's tone controls through MSAA: the octave and note
// buttons as radio buttons with spoken names, the chosen one checked, in groupings named after
// their rows' captions; the slider and the lists named after their captions, with their values;
// the pitch readout as a status in words.
// The standard controls are only wrapped: their looks, keys and tab order are the dialog's own.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Makes the controls answer WM_GETOBJECT. Once, from WM_INITDIALOG; the UI thread must have
// COM initialised (an object handed to another process is marshalled).
void installControlAccessibility(HWND dialog);

// Button `index` of the octave row (0 for "2") or of the note row (0 for "C") is now the
// chosen one: the checked state moves to it and readers hear of both buttons.
void showChosenOctave(HWND dialog, int index);
void showChosenNote(HWND dialog, int index);

// The slider's or a list's value may have changed (control `id`): readers hear of it when
// it has.
void announceValue(HWND dialog, int id);
// The pitch may have changed: readers hear the readout's new words when it has.
void announceReadout(HWND dialog);
