// The style's own focus frame on every control once the keyboard has been used, as the Windows
// dialog draws its focus rectangle, and a pressed look that shows in a dark scheme too.
#pragma once

#include <QProxyStyle>

// Fusion, Qt's style on a bare desktop, marks a focused slider only by a faint outline of its
// groove, and a push button only by the outline of the default button it becomes.
class FocusCueStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;

private:
    void drawFocusCue(SubElement element, const QStyleOption* option, QPainter* painter,
                      const QWidget* widget) const;
};

// Puts FocusCueStyle over the application's style when that is Fusion; desktop styles such as
// Breeze draw a focus frame and a pressed look of their own.
void installFocusCueStyle();
