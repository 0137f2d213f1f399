// Dialog units as Windows derives them from the dialog font, and the template's rectangles
// mapped through them to pixels.
#pragma once

#include <QFont>
#include <QRect>

#include "dialog_controls.h"

// A horizontal unit is a quarter of `baseX`, the font's average character width; a vertical
// unit an eighth of `baseY`, its character height.
struct DialogUnits {
    int baseX;
    int baseY;
};

DialogUnits dialogUnits(const QFont& font);

// A horizontal and a vertical position in dialog units, in pixels.
int dialogX(const DialogUnits& u, int x);
int dialogY(const DialogUnits& u, int y);

// Maps the edges, not the size, so that controls side by side in dialog units stay so.
QRect dialogRect(const DialogUnits& u, int x, int y, int width, int height);
QRect dialogRect(const DialogUnits& u, const DialogControl& control);
