// The dialog's tone controls: their start-up state, and what their messages do.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Fills the list, sets the slider's range and ticks and presses in the selection.
void initToneControls(HWND dialog);
// WM_COMMAND from control `id`; ids of no tone control (IDOK, IDCANCEL) do nothing.
void onToneControlCommand(HWND dialog, int id);
// WM_HSCROLL from the slider.
void onAmplitudeScroll(HWND dialog);
