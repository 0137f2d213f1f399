// wine_probe: looks at another program's top-level window from inside the same Wine session,
// for the tests. Prints what a user would see and what the controls hold.
//
//   wine_probe text CAPTION    one line per child window: id, class, text
//   wine_probe state CAPTION   slider position, range and tick count; pressed buttons; the
//                              list's selection and text; the id of the focused control
//   wine_probe close CAPTION   posts WM_CLOSE, as the close box does
//
// Exit status 0, or 1 when no window has that caption.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
    char out[1024];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof(out), nullptr, nullptr);
    return n > 0 ? std::string(out) : std::string();
}

std::string windowText(HWND window) {
    wchar_t text[512] = L"";
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, nullptr);
    return utf8(text);
}

std::string className(HWND window) {
    wchar_t name[128] = L"";
    GetClassNameW(window, name, 128);
    return utf8(name);
}

LRESULT ask(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 2000, &result);
    return static_cast<LRESULT>(result);
}

BOOL CALLBACK printText(HWND child, LPARAM) {
    std::printf("%d %s %s\n", static_cast<int>(static_cast<short>(GetDlgCtrlID(child))),
                className(child).c_str(), windowText(child).c_str());
    return TRUE;
}

BOOL CALLBACK printState(HWND child, LPARAM) {
    const std::string cls = className(child);
    const int id = GetDlgCtrlID(child);
    if (_stricmp(cls.c_str(), "msctls_trackbar32") == 0) {
        std::printf("slider %d %d %d %d\n", static_cast<int>(ask(child, TBM_GETPOS)),
                    static_cast<int>(ask(child, TBM_GETRANGEMIN)),
                    static_cast<int>(ask(child, TBM_GETRANGEMAX)),
                    static_cast<int>(ask(child, TBM_GETNUMTICS)));
    } else if (_stricmp(cls.c_str(), "Button") == 0) {
        if (ask(child, BM_GETSTATE) & BST_PUSHED) std::printf("pressed %d\n", id);
    } else if (_stricmp(cls.c_str(), "ComboBox") == 0) {
        std::printf("list %d %d %s\n", static_cast<int>(ask(child, CB_GETCOUNT)),
                    static_cast<int>(ask(child, CB_GETCURSEL)), windowText(child).c_str());
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: wine_probe text|state|close CAPTION\n");
        return 2;
    }
    wchar_t caption[256];
    MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, caption, 256);
    const HWND window = FindWindowW(nullptr, caption);
    if (!window) {
        std::fprintf(stderr, "wine_probe: no window \"%s\"\n", argv[2]);
        return 1;
    }
    if (std::strcmp(argv[1], "text") == 0) {
        EnumChildWindows(window, printText, 0);
    } else if (std::strcmp(argv[1], "state") == 0) {
        EnumChildWindows(window, printState, 0);
        DWORD thread = GetWindowThreadProcessId(window, nullptr);
        GUITHREADINFO gui = {};
        gui.cbSize = sizeof(gui);
        if (GetGUIThreadInfo(thread, &gui) && gui.hwndFocus)
            std::printf("focus %d\n", GetDlgCtrlID(gui.hwndFocus));
    } else if (std::strcmp(argv[1], "close") == 0) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        std::fprintf(stderr, "wine_probe: unknown command %s\n", argv[1]);
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
