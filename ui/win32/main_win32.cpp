// The Windows program: entry, the main dialog's procedure and the glue between the dialog's
// controls and the tone selection.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>

#include <cstdint>

#include "audio_output.h"
#include "resource.h"
#include "tone_selection.h"
#include "tone_state.h"

namespace {

constexpr DWORD CLOSE_FADE_MS = 225;

struct MainWindow {
    HICON appIcon = nullptr;
};

MainWindow mainWindow;

void highlightButtonRow(HWND dialog, int first, int count, uint8_t index) {
    for (int id = first; id < first + count; ++id)
        SendDlgItemMessageW(dialog, id, BM_SETSTATE, FALSE, 0);
    SendDlgItemMessageW(dialog, first + index, BM_SETSTATE, TRUE, 0);
}

}  // namespace

void highlightOctaveButton(HWND dialog, uint8_t index) {
    highlightButtonRow(dialog, IDC_OCTAVE_2, IDC_OCTAVE_6 - IDC_OCTAVE_2 + 1, index);
}

void highlightNoteButton(HWND dialog, uint8_t index) {
    highlightButtonRow(dialog, IDC_NOTE_C, IDC_NOTE_B - IDC_NOTE_C + 1, index);
}

void initToneControls(HWND dialog) {
    // Posted: the trackbar takes them once the dialog's loop runs.
    const HWND slider = GetDlgItem(dialog, IDC_AMPLITUDE);
    PostMessageW(slider, TBM_SETRANGEMIN, 1, 0);
    PostMessageW(slider, TBM_SETRANGEMAX, 1, 100);
    PostMessageW(slider, TBM_SETPOS, 1, START_AMPLITUDE_PERCENT);
    PostMessageW(slider, TBM_SETTIC, 1, 75);
    PostMessageW(slider, TBM_SETTIC, 1, 50);
    PostMessageW(slider, TBM_SETTIC, 1, 25);

    highlightOctaveButton(dialog, toneState.octaveIndex);
    highlightNoteButton(dialog, toneState.noteIndex);

    wchar_t item[16];
    for (int hz = REFERENCE_PITCH_MIN; hz <= REFERENCE_PITCH_MAX; ++hz) {
        wsprintfW(item, L"%dHz", hz);
        SendDlgItemMessageW(dialog, IDC_A4_TUNING, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    }
    SendDlgItemMessageW(dialog, IDC_A4_TUNING, CB_SETCURSEL, REFERENCE_ITEM_DEFAULT, 0);
}

void onCommand(HWND dialog, int id) {
    const int listItem =
        id == IDC_A4_TUNING
            ? static_cast<int>(SendDlgItemMessageW(dialog, IDC_A4_TUNING, CB_GETCURSEL, 0, 0))
            : -1;
    const SelectionEffect effect = onToneCommand(id, listItem);
    if (effect.selectDefaultPitch)
        SendDlgItemMessageW(dialog, IDC_A4_TUNING, CB_SETCURSEL, REFERENCE_ITEM_DEFAULT, 0);
    if (effect.highlightOctave) highlightOctaveButton(dialog, toneState.octaveIndex);
    if (effect.highlightNote) highlightNoteButton(dialog, toneState.noteIndex);
}

void onAmplitudeScroll(HWND dialog) {
    onAmplitudePosition(static_cast<int>(SendDlgItemMessageW(dialog, IDC_AMPLITUDE, TBM_GETPOS, 0, 0)));
}

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // A 64-bit build has only the pointer-sized variant.
        SetClassLongPtrW(dialog, GCLP_HICON, reinterpret_cast<LONG_PTR>(mainWindow.appIcon));
        initToneControls(dialog);
        setAmplitude(START_AMPLITUDE_PERCENT);
        return TRUE;
    case WM_COMMAND:
        // Esc (IDCANCEL) and Enter off a button (IDOK) land here and do nothing.
        onCommand(dialog, LOWORD(wParam));
        return TRUE;
    case WM_HSCROLL:
        onAmplitudeScroll(dialog);
        return TRUE;
    case WM_CLOSE:
        // Let the glide take the tone down before the window and then the stream go.
        setAmplitude(0);
        Sleep(CLOSE_FADE_MS);
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        DestroyIcon(mainWindow.appIcon);
        mainWindow.appIcon = nullptr;
        PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

void showFatalError(const char* text) {
    wchar_t wide[512];
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, sizeof(wide) / sizeof(wide[0])) == 0)
        wide[0] = L'\0';
    MessageBoxW(nullptr, wide, L"Error", MB_ICONERROR);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    if (!audioInit()) return 0;

    mainWindow.appIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
    if (DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, mainDialogProc, 0) == -1) {
        MessageBoxW(nullptr, L"Fatal error: Couldn't create dialog!", L"Error", MB_ICONERROR);
        return 1;
    }
    audioShutdown();
    return 0;
}
