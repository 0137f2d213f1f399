// wine_probe: looks at another program's top-level window from inside the same Wine session,
// for the tests. Prints what a user would see and what the controls hold.
//
//   wine_probe text CAPTION    one line per child window: id, class, text
//   wine_probe state CAPTION   slider position, range and tick count; pressed buttons; each
//                              list's item count, selection and text; the text of each static
//                              with an id; the id of the focused control
//   wine_probe close CAPTION   posts WM_CLOSE, as the close box does
//   wine_probe fit CAPTION [ID=TEXT...]
//                              whether each text fits its control at the screen's DPI, in the
//                              dialog's font: one line per static, button and list item (and
//                              per extra TEXT, measured in control ID) of id, width and height
//                              needed, width and height there are, "fits" or "clipped"; then
//                              the DPI, the window's rectangle and the screen's size
//   wine_probe tree CAPTION    what a screen reader reads through MSAA: for each child window
//                              (AccessibleObjectFromWindow, OBJID_CLIENT) one line of tab-
//                              separated id, role, name, state, value, the parent's role and
//                              name, and the children's names where it has any, or else its
//                              description where it has one
//   wine_probe events CAPTION S
//                              the state and value changes of the window's controls that an
//                              out-of-context hook for all processes hears in S seconds, one
//                              line each (kind, id, then name, state and value read from the
//                              event's object, as a reader does); "ready" once it listens
//
// Exit status 0, or 1 when no window has that caption.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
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
    } else if (_stricmp(cls.c_str(), "Static") == 0 && id != 0xffff && id != -1) {
        std::printf("label %d %s\n", id, windowText(child).c_str());
    } else if (_stricmp(cls.c_str(), "ComboBox") == 0) {
        std::printf("list %d %d %s\n", static_cast<int>(ask(child, CB_GETCOUNT)),
                    static_cast<int>(ask(child, CB_GETCURSEL)), windowText(child).c_str());
    }
    return TRUE;
}

std::string bstrText(BSTR text) {
    std::string out = text ? utf8(text) : std::string();
    SysFreeString(text);
    return out;
}

std::string roleText(IAccessible* object, const VARIANT& self) {
    VARIANT role;
    VariantInit(&role);
    if (FAILED(object->get_accRole(self, &role)) || role.vt != VT_I4) return "?";
    wchar_t text[64] = L"";
    GetRoleTextW(static_cast<DWORD>(role.lVal), text, 64);
    return utf8(text);
}

// The names of the state bits set, comma-separated.
std::string stateText(IAccessible* object, const VARIANT& self) {
    VARIANT state;
    VariantInit(&state);
    if (FAILED(object->get_accState(self, &state)) || state.vt != VT_I4) return "?";
    std::string out;
    for (DWORD bit = 1; bit != 0 && bit <= STATE_SYSTEM_VALID; bit <<= 1) {
        if (!(static_cast<DWORD>(state.lVal) & bit)) continue;
        wchar_t text[64] = L"";
        GetStateTextW(bit, text, 64);
        if (!out.empty()) out.push_back(',');
        out.append(utf8(text));
    }
    return out.empty() ? "-" : out;
}

std::string nameText(IAccessible* object, const VARIANT& self) {
    BSTR name = nullptr;
    return SUCCEEDED(object->get_accName(self, &name)) ? bstrText(name) : "?";
}

std::string valueText(IAccessible* object, const VARIANT& self) {
    BSTR value = nullptr;
    return object->get_accValue(self, &value) == S_OK ? bstrText(value) : "";
}

IAccessible* accessibleOf(IDispatch* dispatch) {
    IAccessible* object = nullptr;
    if (dispatch) {
        dispatch->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&object));
        dispatch->Release();
    }
    return object;
}

VARIANT selfChild() {
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
}

// Role and name of the parent; the children's names, as AccessibleChildren gives them.
std::string relations(IAccessible* object) {
    const VARIANT self = selfChild();
    std::string out;
    IDispatch* parentDispatch = nullptr;
    IAccessible* parent = nullptr;
    if (SUCCEEDED(object->get_accParent(&parentDispatch))) parent = accessibleOf(parentDispatch);
    if (parent) {
        out.append(roleText(parent, self));
        out.push_back(':');
        out.append(nameText(parent, self));
        parent->Release();
    } else {
        out = "-";
    }
    LONG count = 0;
    if (FAILED(object->get_accChildCount(&count)) || count <= 0) {
        BSTR description = nullptr;
        if (object->get_accDescription(self, &description) == S_OK && description &&
            description[0]) {
            out.push_back('\t');
            out.append(bstrText(description));
        } else {
            SysFreeString(description);
        }
        return out;
    }
    VARIANT children[32];
    LONG got = 0;
    if (FAILED(AccessibleChildren(object, 0, count < 32 ? count : 32, children, &got))) return out;
    out.push_back('\t');
    for (LONG i = 0; i < got; ++i) {
        if (i) out.push_back(',');
        if (children[i].vt == VT_DISPATCH) {
            IAccessible* child = accessibleOf(children[i].pdispVal);
            out.append(child ? nameText(child, self) : std::string("?"));
            if (child) child->Release();
        } else {
            out.append(children[i].vt == VT_I4 ? nameText(object, children[i]) : std::string("?"));
            VariantClear(&children[i]);
        }
    }
    return out;
}

BOOL CALLBACK printTree(HWND child, LPARAM) {
    IAccessible* object = nullptr;
    std::printf("%d", static_cast<int>(static_cast<short>(GetDlgCtrlID(child))));
    if (FAILED(AccessibleObjectFromWindow(child, static_cast<DWORD>(OBJID_CLIENT),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object)))) {
        std::printf("\tno object\n");
        return TRUE;
    }
    const VARIANT self = selfChild();
    std::printf("\t%s\t%s\t%s\t%s\t%s\n", roleText(object, self).c_str(),
                nameText(object, self).c_str(), stateText(object, self).c_str(),
                valueText(object, self).c_str(), relations(object).c_str());
    object->Release();
    return TRUE;
}

// Events as heard, read once the hook has returned: reading an object is a call into the
// program, during which further events arrive; queued, they keep their order.
struct HeardEvent {
    DWORD event;
    HWND window;
    LONG objectId;
    LONG childId;
};

struct EventWatch {
    HWND dialog = nullptr;
    HeardEvent heard[256];
    int count = 0;
    int done = 0;
};

EventWatch eventWatch;

void CALLBACK heardEvent(HWINEVENTHOOK, DWORD event, HWND window, LONG objectId, LONG childId,
                         DWORD, DWORD) {
    EventWatch& w = eventWatch;
    if (!window || GetParent(window) != w.dialog || w.count == 256) return;
    w.heard[w.count++] = HeardEvent{event, window, objectId, childId};
}

void printHeard(const HeardEvent& e) {
    const char* kind = e.event == EVENT_OBJECT_STATECHANGE ? "state" : "value";
    IAccessible* object = nullptr;
    VARIANT child;
    VariantInit(&child);
    std::string line = kind;
    line.push_back(' ');
    line.append(std::to_string(GetDlgCtrlID(e.window)));
    if (SUCCEEDED(AccessibleObjectFromEvent(e.window, static_cast<DWORD>(e.objectId),
                                            static_cast<DWORD>(e.childId), &object, &child))) {
        for (const std::string& field :
             {nameText(object, child), stateText(object, child), valueText(object, child)}) {
            line.push_back('\t');
            line.append(field);
        }
        object->Release();
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void watchEvents(HWND dialog, int seconds) {
    eventWatch.dialog = dialog;
    const HWINEVENTHOOK state = SetWinEventHook(EVENT_OBJECT_STATECHANGE, EVENT_OBJECT_STATECHANGE,
                                                nullptr, heardEvent, 0, 0,
                                                WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    const HWINEVENTHOOK value = SetWinEventHook(EVENT_OBJECT_VALUECHANGE, EVENT_OBJECT_VALUECHANGE,
                                                nullptr, heardEvent, 0, 0,
                                                WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
    if (!state || !value) {
        std::fprintf(stderr, "wine_probe: no event hook\n");
        return;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const DWORD start = GetTickCount();
    const DWORD limit = static_cast<DWORD>(seconds) * 1000;
    while (GetTickCount() - start < limit) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, limit - (GetTickCount() - start), QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        while (eventWatch.done < eventWatch.count) printHeard(eventWatch.heard[eventWatch.done++]);
    }
    UnhookWinEvent(state);
    UnhookWinEvent(value);
}

// The dialog's font as the dialog manager makes it from the template: 8 points of "MS Shell
// Dlg" at the screen's DPI. Font handles do not cross processes, so the probe makes its own.
HFONT dialogFont(int dpi) {
    return CreateFontW(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, L"MS Shell Dlg");
}

struct FitCheck {
    HDC dc = nullptr;
    int extraCount = 0;
    char** extra = nullptr;
};

FitCheck fitCheck;

void printFit(int id, const wchar_t* text, const RECT& room) {
    SIZE need = {};
    GetTextExtentPoint32W(fitCheck.dc, text, lstrlenW(text), &need);
    const int width = room.right - room.left;
    const int height = room.bottom - room.top;
    const bool fits = need.cx <= width && need.cy <= height;
    std::printf("%d\t%s\t%ldx%ld\t%dx%d\t%s\n", id, utf8(text).c_str(), need.cx, need.cy, width,
                height, fits ? "fits" : "clipped");
}

BOOL CALLBACK printFits(HWND child, LPARAM) {
    const std::string cls = className(child);
    const int id = static_cast<short>(GetDlgCtrlID(child));
    RECT room;
    GetClientRect(child, &room);
    wchar_t text[512] = L"";
    if (_stricmp(cls.c_str(), "ComboBox") == 0) {
        // Every item, in the closed list's text area: inside the 2-pixel edge, left of the
        // button (a scroll bar's width), less the focus rectangle and the text's 1-pixel
        // indent, as the drop-down list lays it out. GetComboBoxInfo would say, but its
        // message does not cross processes.
        RECT item = room;
        item.left += 2 + 1 + 1;
        item.right -= 2 + GetSystemMetrics(SM_CXVSCROLL) + 1;
        const int count = static_cast<int>(ask(child, CB_GETCOUNT));
        for (int i = 0; i < count; ++i) {
            if (ask(child, CB_GETLBTEXTLEN, WPARAM(i)) >= 512) continue;
            ask(child, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            printFit(id, text, item);
        }
    } else if (_stricmp(cls.c_str(), "Static") == 0 || _stricmp(cls.c_str(), "Button") == 0) {
        SendMessageTimeoutW(child, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG, 2000, nullptr);
        if (text[0]) printFit(id, text, room);
    }
    for (int i = 0; i < fitCheck.extraCount; ++i) {
        const char* at = std::strchr(fitCheck.extra[i], '=');
        if (!at || std::atoi(fitCheck.extra[i]) != id) continue;
        MultiByteToWideChar(CP_UTF8, 0, at + 1, -1, text, 512);
        printFit(id, text, room);
    }
    return TRUE;
}

void printFitAll(HWND window, int extraCount, char** extra) {
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    fitCheck.dc = CreateCompatibleDC(screen);
    fitCheck.extraCount = extraCount;
    fitCheck.extra = extra;
    const HFONT font = dialogFont(dpi);
    const HGDIOBJ old = SelectObject(fitCheck.dc, font);
    EnumChildWindows(window, printFits, 0);
    SelectObject(fitCheck.dc, old);
    DeleteObject(font);
    DeleteDC(fitCheck.dc);
    ReleaseDC(nullptr, screen);
    RECT r;
    GetWindowRect(window, &r);
    std::printf("dpi %d\nwindow %ld %ld %ld %ld\nscreen %d %d\n", dpi, r.left, r.top, r.right,
                r.bottom, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: wine_probe text|state|close|tree|fit CAPTION, events CAPTION S\n");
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
    } else if (std::strcmp(argv[1], "tree") == 0) {
        CoInitialize(nullptr);
        EnumChildWindows(window, printTree, 0);
        CoUninitialize();
    } else if (std::strcmp(argv[1], "events") == 0 && argc == 4) {
        CoInitialize(nullptr);
        watchEvents(window, std::atoi(argv[3]));
        CoUninitialize();
    } else if (std::strcmp(argv[1], "fit") == 0) {
        // Pixels as the screen has them, not scaled for a program unaware of the DPI.
        SetProcessDPIAware();
        printFitAll(window, argc - 3, argv + 3);
    } else if (std::strcmp(argv[1], "close") == 0) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    } else {
        std::fprintf(stderr, "wine_probe: unknown command %s\n", argv[1]);
        return 2;
    }
    std::fflush(stdout);
    return 0;
}
