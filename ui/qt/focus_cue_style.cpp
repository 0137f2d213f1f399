/*
 * Lets the wrapped style paint first, then lays a focus frame over push buttons, sliders and combo
 * boxes. Checked buttons instead have their panel painted from a changed palette. The drawing
 * overrides keep no state: what they do follows from the option passed in. The style takes effect
 * once it is installed on the application, which must exist by then.
 */
#include "focus_cue_style.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyleOptionFocusRect>

void FocusCueStyle::drawControl(ControlElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton) drawFocusCue(SE_PushButtonFocusRect, option, painter, widget);
}

// The pressed octave and note: their ground a fifth of the way towards the text colour, so that
// they stand out in a dark scheme too (Fusion darkens a pressed button by a tenth, which a dark
// ground hardly shows).
void FocusCueStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    if (element == PE_PanelButtonCommand && (option->state & State_On)) {
        // The caller's option is const, so the new colour goes into a copy, which carries the
        // common fields such as state, rectangle and palette.
        QStyleOption pressed(*option);
        const QColor ground = option->palette.color(QPalette::Button);
        const QColor text = option->palette.color(QPalette::ButtonText);
        // Each channel is mixed alone: ground 0.2 under text 1.0 becomes 0.36, and ground 0.9
        // under text 0 becomes 0.72.
        pressed.palette.setColor(QPalette::Button,
                                 QColor::fromRgbF(ground.redF() * 0.8f + text.redF() * 0.2f,
                                                  ground.greenF() * 0.8f + text.greenF() * 0.2f,
                                                  ground.blueF() * 0.8f + text.blueF() * 0.2f));
        QProxyStyle::drawPrimitive(element, &pressed, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void FocusCueStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                       QPainter* painter, const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_Slider) drawFocusCue(SE_SliderFocusRect, option, painter, widget);
    if (control == CC_ComboBox) drawFocusCue(SE_ComboBoxFocusRect, option, painter, widget);
}

void FocusCueStyle::drawFocusCue(SubElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    // Both flags are needed, so focus gained by a mouse click alone brings no frame.
    if (!(option->state & State_HasFocus) || !(option->state & State_KeyboardFocusChange)) return;
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(*option);
    focus.rect = subElementRect(element, option, widget);
    // Without a usable rectangle from the style, the frame goes 2 pixels inside the control: 80 by
    // 20 gives 76 by 16.
    if (!focus.rect.isValid()) focus.rect = option->rect.adjusted(2, 2, -2, -2);
    focus.backgroundColor = option->palette.color(QPalette::Button);
    drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
}

void installFocusCueStyle() {
    const QString style = QApplication::style()->name();
    // The application takes ownership of the new style.
    if (style.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
        QApplication::setStyle(new FocusCueStyle(style));
}
