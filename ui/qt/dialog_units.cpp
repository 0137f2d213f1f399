/*
 * Measures the dialog font once, then scales template positions by the result into whole pixels.
 */
#include "dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace {

// value * numerator / denominator, rounded to the nearest, as Windows' MulDiv.
int mulDiv(int value, int numerator, int denominator) {
    // Half the divisor makes the truncating division round: 5 units at base 7 give (35 + 2) / 4 =
    // 9, for 8.75.
    return (value * numerator + denominator / 2) / denominator;
}

}  // namespace

DialogUnits dialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

int dialogX(const DialogUnits& u, int x) {
    return mulDiv(x, u.baseX, 4);
}

int dialogY(const DialogUnits& u, int y) {
    return mulDiv(y, u.baseY, 8);
}

QRect dialogRect(const DialogUnits& u, int x, int y, int width, int height) {
    const int left = dialogX(u, x);
    const int top = dialogY(u, y);
    // At base 7, one unit wide is 2 pixels from x = 1 but 1 pixel from x = 2.
    return QRect(left, top, dialogX(u, x + width) - left, dialogY(u, y + height) - top);
}

QRect dialogRect(const DialogUnits& u, const DialogControl& control) {
    return dialogRect(u, control.x, control.y, control.width, control.height);
}
