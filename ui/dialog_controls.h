// The main dialog's layout table (dialog_layout.h) as a C++ array, for the code that builds or
// checks the window without the resource compiler: each control's id, class, text and
// rectangle in dialog units, in template order. The style column is the resource script's
// alone, so the Windows headers are not needed here.
#pragma once

#include <cstdlib>
#include <string_view>

#include "dialog_layout.h"

struct DialogControl {
    int id;  // -1 for a caption
    std::string_view className;
    std::string_view text;
    int x;
    int y;
    int width;
    int height;
};

#define QUELLET_DIALOG_CONTROL_ROW(id, cls, text, style, x, y, width, height) \
    DialogControl{id, cls, text, x, y, width, height},
inline constexpr DialogControl DIALOG_CONTROLS[] = {
    QUELLET_DIALOG_CONTROLS(QUELLET_DIALOG_CONTROL_ROW)};
#undef QUELLET_DIALOG_CONTROL_ROW

constexpr int DIALOG_WIDTH_DLU = QUELLET_DIALOG_WIDTH;
constexpr int DIALOG_HEIGHT_DLU = QUELLET_DIALOG_HEIGHT;

// The control with identifier `id`. An id the table lacks does not compile where the call is
// a constant expression and aborts where it is not.
constexpr const DialogControl& dialogControl(int id) {
    for (const DialogControl& control : DIALOG_CONTROLS)
        if (control.id == id) return control;
    std::abort();
}

// A caption (a static without identifier) by its text.
constexpr const DialogControl& dialogCaption(std::string_view text) {
    for (const DialogControl& control : DIALOG_CONTROLS)
        if (control.id == -1 && control.text == text) return control;
    std::abort();
}

struct SpokenName {
    int id;
    std::string_view name;
};

#define QUELLET_SPOKEN_NAME_ROW(id, name) SpokenName{id, name},
inline constexpr SpokenName SPOKEN_NAMES[] = {QUELLET_SPOKEN_NAMES(QUELLET_SPOKEN_NAME_ROW)};
#undef QUELLET_SPOKEN_NAME_ROW

// What a screen reader says for the octave or note button `id`.
constexpr std::string_view spokenName(int id) {
    for (const SpokenName& spoken : SPOKEN_NAMES)
        if (spoken.id == id) return spoken.name;
    std::abort();
}

struct ButtonGroup {
    int firstId;
    int lastId;
    std::string_view name;
};

#define QUELLET_BUTTON_GROUP_ROW(first, last, name) ButtonGroup{first, last, name},
inline constexpr ButtonGroup BUTTON_GROUPS[] = {QUELLET_BUTTON_GROUPS(QUELLET_BUTTON_GROUP_ROW)};
#undef QUELLET_BUTTON_GROUP_ROW

// The group that the octave or note button `id` belongs to.
constexpr const ButtonGroup& buttonGroup(int id) {
    for (const ButtonGroup& group : BUTTON_GROUPS)
        if (id >= group.firstId && id <= group.lastId) return group;
    std::abort();
}
