// Each control's WM_GETOBJECT is answered with an object that wraps the standard one
// (CreateStdAccessibleObject) and answers name, role, state and value itself: Wine's oleacc has
// no proxies for the standard controls, and Windows' proxies would name the buttons "2" and
// "C#". Everything else (location, focus, hit tests, default action) is the standard object's.
//
// MSAA has no property for a radio group; what it can express is a parent. The row captions
// ("Octave:", "Note:") answer as groupings named after the dialog table's button groups, whose
// children are their row's buttons, and each button names its caption as its parent, so a
// reader that walks the focus's parents speaks the group. The dialog's own object still lists
// every child window, the buttons among them, as the standard one does.
//
// The readout beside the A4 row is a status bar whose name and value are the pitch in words;
// it is announced once per change of pitch, after the list or button that caused it.
//
// One job, what screen readers are told of the dialog's controls; its length is the one
// IAccessible wrapper and the answers of each kind of control.

#include "control_accessibility.h"

#include <commctrl.h>
#include <oleacc.h>

#include <new>
#include <string>
#include <string_view>

#include "dialog_controls.h"
#include "resource.h"
#include "tone_selection.h"

// IID_IAccessible of the import library is the DLL's export thunk, not the GUID: everything
// here names it as __uuidof(IAccessible).

namespace {

enum class ControlKind { OCTAVE_BUTTON, NOTE_BUTTON, AMPLITUDE, LIST, ROW_CAPTION, RESET, READOUT };

constexpr int LIST_IDS[] = {IDC_A4_TUNING, IDC_TEMPERAMENT, IDC_KEY, IDC_VOICE};
constexpr int LIST_COUNT = sizeof LIST_IDS / sizeof *LIST_IDS;

struct ControlAccessibility {
    HWND dialog = nullptr;
    HWND octaveCaption = nullptr;
    HWND noteCaption = nullptr;
    int chosenOctave = -1;
    int chosenNote = -1;
    // The values readers last heard of, so that a message that changes nothing stays silent.
    int amplitudeShown = START_AMPLITUDE_PERCENT;
    int listShown[LIST_COUNT] = {REFERENCE_ITEM_DEFAULT, 0, 0, 0};
    char readoutSaid[64] = "";
};

ControlAccessibility controlAccessibility;

constexpr const ButtonGroup& OCTAVE_GROUP = buttonGroup(IDC_OCTAVE_2);
constexpr const ButtonGroup& NOTE_GROUP = buttonGroup(IDC_NOTE_C);
constexpr std::string_view AMPLITUDE_CAPTION = "Amplitude:";
constexpr std::string_view KEY_DESCRIPTION =
    "The note the temperament is built on; no effect with Equal";

// A caption names its control or its row without the colon.
constexpr std::string_view withoutColon(std::string_view caption) {
    return caption.substr(0, caption.find(':'));
}

// The caption that heads the row of `group`: its name with the colon.
constexpr std::string_view rowCaption(const ButtonGroup& group) {
    for (const DialogControl& control : DIALOG_CONTROLS)
        if (control.id == -1 && withoutColon(control.text) == group.name) return control.text;
    std::abort();
}

// A list's caption: the static just before it in the table.
constexpr std::string_view listCaption(int id) {
    for (const DialogControl& control : DIALOG_CONTROLS)
        if (control.id == id) return (&control - 1)->text;
    std::abort();
}
static_assert(listCaption(IDC_A4_TUNING) == "A4 tuning:" && listCaption(IDC_VOICE) == "Sound:");

int listIndex(int id) {
    for (int i = 0; i < LIST_COUNT; ++i)
        if (LIST_IDS[i] == id) return i;
    return -1;
}

constexpr std::string_view OCTAVE_CAPTION = rowCaption(OCTAVE_GROUP);
constexpr std::string_view NOTE_CAPTION = rowCaption(NOTE_GROUP);

BSTR bstrOf(std::string_view text) {
    wchar_t wide[96];
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide,
                                      96);
    return SysAllocStringLen(wide, static_cast<UINT>(n));
}

HWND captionWindow(ControlKind kind) {
    return kind == ControlKind::OCTAVE_BUTTON ? controlAccessibility.octaveCaption
                                              : controlAccessibility.noteCaption;
}

bool isSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

struct AccessibleControl final : IAccessible {
    LONG references = 1;
    HWND window;
    ControlKind kind;
    IAccessible* standard;

    AccessibleControl(HWND w, ControlKind k, IAccessible* s) : window(w), kind(k), standard(s) {}
    ~AccessibleControl() { standard->Release(); }

    bool isButton() const {
        return kind == ControlKind::OCTAVE_BUTTON || kind == ControlKind::NOTE_BUTTON;
    }

    // The group of the row a caption heads.
    const ButtonGroup& row() const {
        return window == controlAccessibility.octaveCaption ? OCTAVE_GROUP : NOTE_GROUP;
    }

    bool isChosen() const {
        const int id = GetDlgCtrlID(window);
        if (kind == ControlKind::OCTAVE_BUTTON)
            return id - IDC_OCTAVE_2 == controlAccessibility.chosenOctave;
        return id - IDC_NOTE_C == controlAccessibility.chosenNote;
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        // A caption's children are ours, not the standard object's (it has none): readers
        // then ask accChildCount and accChild.
        if (kind == ControlKind::ROW_CAPTION && iid == IID_IEnumVARIANT) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return standard->QueryInterface(iid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references);
        if (left == 0) {
            this->~AccessibleControl();
            CoTaskMemFree(this);
        }
        return static_cast<ULONG>(left);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        return standard->GetTypeInfoCount(count);
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return standard->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        return standard->GetIDsOfNames(iid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags,
                                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                     UINT* argument) override {
        return standard->Invoke(id, iid, locale, flags, params, result, exception, argument);
    }

    // IAccessible: what a reader speaks
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        if (!isSelf(child) || kind == ControlKind::RESET) return standard->get_accName(child, name);
        if (!name) return E_POINTER;
        switch (kind) {
        case ControlKind::OCTAVE_BUTTON:
        case ControlKind::NOTE_BUTTON:
            *name = bstrOf(spokenName(GetDlgCtrlID(window)));
            break;
        case ControlKind::AMPLITUDE:
            *name = bstrOf(withoutColon(AMPLITUDE_CAPTION));
            break;
        case ControlKind::LIST:
            *name = bstrOf(withoutColon(listCaption(GetDlgCtrlID(window))));
            break;
        case ControlKind::READOUT:
            *name = bstrOf(pitchReadout().spoken);
            break;
        case ControlKind::RESET:
        case ControlKind::ROW_CAPTION:
            *name = bstrOf(row().name);
            break;
        }
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        if (!isSelf(child)) return standard->get_accRole(child, role);
        if (!role) return E_POINTER;
        role->vt = VT_I4;
        switch (kind) {
        case ControlKind::OCTAVE_BUTTON:
        case ControlKind::NOTE_BUTTON:
            role->lVal = ROLE_SYSTEM_RADIOBUTTON;
            break;
        case ControlKind::AMPLITUDE:
            role->lVal = ROLE_SYSTEM_SLIDER;
            break;
        case ControlKind::LIST:
            role->lVal = ROLE_SYSTEM_COMBOBOX;
            break;
        case ControlKind::READOUT:
            role->lVal = ROLE_SYSTEM_STATUSBAR;
            break;
        case ControlKind::ROW_CAPTION:
            role->lVal = ROLE_SYSTEM_GROUPING;
            break;
        case ControlKind::RESET:
            role->lVal = ROLE_SYSTEM_PUSHBUTTON;
            break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        const HRESULT got = standard->get_accState(child, state);
        if (!isSelf(child) || !isButton() || FAILED(got) || state->vt != VT_I4) return got;
        // The row's highlight is shown as a pushed-in button; to a reader it is the check.
        state->lVal &= ~STATE_SYSTEM_PRESSED;
        if (isChosen()) state->lVal |= STATE_SYSTEM_CHECKED;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        if (!isSelf(child)) return standard->get_accValue(child, value);
        if (!value) return E_POINTER;
        wchar_t text[32] = L"";
        if (kind == ControlKind::AMPLITUDE) {
            wsprintfW(text, L"%d%%", static_cast<int>(SendMessageW(window, TBM_GETPOS, 0, 0)));
        } else if (kind == ControlKind::READOUT) {
            *value = bstrOf(pitchReadout().spoken);
            return *value ? S_OK : E_OUTOFMEMORY;
        } else if (kind == ControlKind::LIST) {
            const LRESULT item = SendMessageW(window, CB_GETCURSEL, 0, 0);
            if (item == CB_ERR || SendMessageW(window, CB_GETLBTEXTLEN, WPARAM(item), 0) >= 32)
                return S_FALSE;
            SendMessageW(window, CB_GETLBTEXT, WPARAM(item), reinterpret_cast<LPARAM>(text));
        } else {
            *value = nullptr;
            return S_FALSE;
        }
        *value = SysAllocString(text);
        return *value ? S_OK : E_OUTOFMEMORY;
    }

    // IAccessible: the rows' groupings
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (!isButton()) return standard->get_accParent(parent);
        if (!parent) return E_POINTER;
        return AccessibleObjectFromWindow(captionWindow(kind), static_cast<DWORD>(OBJID_CLIENT),
                                          IID_IDispatch, reinterpret_cast<void**>(parent));
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        if (kind != ControlKind::ROW_CAPTION) return standard->get_accChildCount(count);
        if (!count) return E_POINTER;
        *count = row().lastId - row().firstId + 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
        if (kind != ControlKind::ROW_CAPTION) return standard->get_accChild(child, out);
        if (!out) return E_POINTER;
        *out = nullptr;
        const ButtonGroup& group = row();
        if (child.vt != VT_I4 || child.lVal < 1 || child.lVal > group.lastId - group.firstId + 1)
            return E_INVALIDARG;
        const HWND button = GetDlgItem(controlAccessibility.dialog, group.firstId + child.lVal - 1);
        return AccessibleObjectFromWindow(button, static_cast<DWORD>(OBJID_CLIENT), IID_IDispatch,
                                          reinterpret_cast<void**>(out));
    }

    // IAccessible: the standard object's
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override {
        if (!isSelf(child) || kind != ControlKind::LIST || GetDlgCtrlID(window) != IDC_KEY)
            return standard->get_accDescription(child, text);
        if (!text) return E_POINTER;
        *text = bstrOf(KEY_DESCRIPTION);
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override {
        return standard->get_accHelp(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
        return standard->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* text) override {
        return standard->get_accKeyboardShortcut(child, text);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override {
        return standard->get_accFocus(child);
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return standard->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* text) override {
        return standard->get_accDefaultAction(child, text);
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override {
        return standard->accSelect(flags, child);
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                          VARIANT child) override {
        return standard->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        return standard->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override {
        return standard->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        return standard->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override {
        return standard->put_accName(child, name);
    }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return standard->put_accValue(child, value);
    }
};

LRESULT CALLBACK accessibleControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR, DWORD_PTR kind) {
    // The object id travels in the low 32 bits, whatever the upper ones hold.
    if (message == WM_GETOBJECT && static_cast<LONG>(lParam) == OBJID_CLIENT) {
        IAccessible* standard = nullptr;
        if (SUCCEEDED(CreateStdAccessibleObject(window, OBJID_CLIENT, __uuidof(IAccessible),
                                                reinterpret_cast<void**>(&standard)))) {
            // COM's allocator rather than operator new, which would link in the C++ library's
            // exception machinery.
            void* memory = CoTaskMemAlloc(sizeof(AccessibleControl));
            if (!memory) {
                standard->Release();
                return 0;
            }
            auto* object = new (memory)
                AccessibleControl(window, static_cast<ControlKind>(kind), standard);
            const LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, object);
            object->Release();
            return result;
        }
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

void makeAccessible(HWND control, ControlKind kind) {
    SetWindowSubclass(control, accessibleControlProc, 0, static_cast<DWORD_PTR>(kind));
}

// The static whose text is `caption`.
HWND findCaption(HWND dialog, std::string_view caption) {
    wchar_t want[32];
    const int n = MultiByteToWideChar(CP_UTF8, 0, caption.data(), static_cast<int>(caption.size()),
                                      want, 31);
    want[n] = L'\0';
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t text[32] = L"";
        GetWindowTextW(child, text, 32);
        if (lstrcmpW(text, want) == 0) return child;
    }
    return nullptr;
}

void tellState(HWND dialog, int id) {
    NotifyWinEvent(EVENT_OBJECT_STATECHANGE, GetDlgItem(dialog, id), OBJID_CLIENT, CHILDID_SELF);
}

// Moves a row's check from `chosen` to `index`; the button left first, so that the last event
// a reader hears is the new choice.
void moveCheck(HWND dialog, int first, int& chosen, int index) {
    if (chosen == index) return;
    const int left = chosen;
    chosen = index;
    if (left >= 0) tellState(dialog, first + left);
    tellState(dialog, first + index);
}

}  // namespace

void installControlAccessibility(HWND dialog) {
    ControlAccessibility& a = controlAccessibility;
    a.dialog = dialog;
    a.octaveCaption = findCaption(dialog, OCTAVE_CAPTION);
    a.noteCaption = findCaption(dialog, NOTE_CAPTION);
    for (int id = OCTAVE_GROUP.firstId; id <= OCTAVE_GROUP.lastId; ++id)
        makeAccessible(GetDlgItem(dialog, id), ControlKind::OCTAVE_BUTTON);
    for (int id = NOTE_GROUP.firstId; id <= NOTE_GROUP.lastId; ++id)
        makeAccessible(GetDlgItem(dialog, id), ControlKind::NOTE_BUTTON);
    makeAccessible(GetDlgItem(dialog, IDC_AMPLITUDE), ControlKind::AMPLITUDE);
    for (int id : LIST_IDS) makeAccessible(GetDlgItem(dialog, id), ControlKind::LIST);
    makeAccessible(GetDlgItem(dialog, IDC_RESET), ControlKind::RESET);
    makeAccessible(GetDlgItem(dialog, IDC_READOUT), ControlKind::READOUT);
    // The start pitch is shown, not said.
    lstrcpynA(a.readoutSaid, pitchReadout().spoken, sizeof a.readoutSaid);
    makeAccessible(a.octaveCaption, ControlKind::ROW_CAPTION);
    makeAccessible(a.noteCaption, ControlKind::ROW_CAPTION);
}

void showChosenOctave(HWND dialog, int index) {
    moveCheck(dialog, IDC_OCTAVE_2, controlAccessibility.chosenOctave, index);
}

void showChosenNote(HWND dialog, int index) {
    moveCheck(dialog, IDC_NOTE_C, controlAccessibility.chosenNote, index);
}

void announceValue(HWND dialog, int id) {
    ControlAccessibility& a = controlAccessibility;
    const bool slider = id == IDC_AMPLITUDE;
    const int now = static_cast<int>(
        SendDlgItemMessageW(dialog, id, slider ? TBM_GETPOS : CB_GETCURSEL, 0, 0));
    int& shown = slider ? a.amplitudeShown : a.listShown[listIndex(id)];
    if (now == shown) return;
    shown = now;
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, GetDlgItem(dialog, id), OBJID_CLIENT, CHILDID_SELF);
}

void announceReadout(HWND dialog) {
    ControlAccessibility& a = controlAccessibility;
    const PitchReadout readout = pitchReadout();
    if (lstrcmpA(readout.spoken, a.readoutSaid) == 0) return;
    lstrcpynA(a.readoutSaid, readout.spoken, sizeof a.readoutSaid);
    NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, GetDlgItem(dialog, IDC_READOUT), OBJID_CLIENT,
                   CHILDID_SELF);
}
