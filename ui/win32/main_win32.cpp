// The Windows program: entry and the main dialog's procedure. What the tone controls do is in
// tone_controls.cpp.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "audio_output.h"
#include "resource.h"
#include "tone_controls.h"
#include "tone_selection.h"

namespace {

// The application icon, loaded by the entry and released with the dialog: the window's only
// state beyond the controls'.
struct AppIcon {
    HICON handle = nullptr;
};

AppIcon appIcon;

INT_PTR CALLBACK mainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        // A 64-bit build has only the pointer-sized variant.
        SetClassLongPtrW(dialog, GCLP_HICON, reinterpret_cast<LONG_PTR>(appIcon.handle));
        initToneControls(dialog);
        fadeInAtStart();
        return TRUE;
    case WM_COMMAND:
        // Esc (IDCANCEL) and Enter off a button (IDOK) land here and do nothing.
        onToneControlCommand(dialog, LOWORD(wParam));
        return TRUE;
    case WM_HSCROLL:
        onAmplitudeScroll(dialog);
        return TRUE;
    case WM_CLOSE:
        // Let the glide take the tone down before the window and then the stream go.
        fadeOutAtClose();
        Sleep(CLOSE_FADE_MS);
        DestroyWindow(dialog);
        return TRUE;
    case WM_DESTROY:
        DestroyIcon(appIcon.handle);
        appIcon.handle = nullptr;
        PostQuitMessage(0);
        return TRUE;
    default:
        return FALSE;
    }
}

// A modal box without owner, captioned "Error"; `text` is UTF-8.
void showFatalError(const char* text) {
    wchar_t wide[512];
    if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, sizeof(wide) / sizeof(wide[0])) == 0)
        wide[0] = L'\0';
    MessageBoxW(nullptr, wide, L"Error", MB_ICONERROR);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    // audioInit has released what it took before it reports a failure.
    const AudioStartResult started = audioInit();
    if (started != AUDIO_STARTED) {
        showFatalError(audioStartErrorText(started));
        return 0;
    }

    // The controls' accessible objects reach a screen reader's process through COM, whose
    // calls this thread's dialog loop then serves. Without COM readers get the plain objects.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    appIcon.handle = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP));
    if (DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr, mainDialogProc, 0) == -1) {
        showFatalError("Fatal error: Couldn't create dialog!");
        return 1;
    }
    audioShutdown();
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}
