#include "controls.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

void GroupLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect();
    focus.backgroundColor = palette().color(backgroundRole());
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void AmplitudeSlider::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
        triggerAction(SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        triggerAction(SliderSingleStepAdd);
        break;
    case Qt::Key_PageUp:
        triggerAction(SliderPageStepSub);
        break;
    case Qt::Key_PageDown:
        triggerAction(SliderPageStepAdd);
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    event->accept();
}

SelectionButton::SelectionButton(const QString& text, QWidget* parent, SelectionRow* row)
    : QPushButton(text, parent), row_(row) {
    // Checkable for the checked look and state; nextCheckState() keeps a click from toggling.
    setCheckable(true);
}

void SelectionButton::keyPressEvent(QKeyEvent* event) {
    QPushButton::keyPressEvent(event);
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && event->isAccepted())
        emit clickedByEnter();
}

void ChoiceList::showPopup() {
    QComboBox::showPopup();
    emit notified();
}

void ChoiceList::hidePopup() {
    // The focus returns to the list inside; told then, the old item would re-tune the tone
    // for a moment before the choice.
    closing_ = true;
    QComboBox::hidePopup();
    closing_ = false;
    // Told once the list has taken a choice made with Enter or a click, which Qt makes only
    // after closing it; told now, the old item would be read for a moment in between.
    QMetaObject::invokeMethod(
        this, [this] { emit notified(); }, Qt::QueuedConnection);
}

void ChoiceList::keyPressEvent(QKeyEvent* event) {
    // Keys reach the list here only while it is closed; open, its view takes them.
    const int before = currentIndex();
    const int key = event->key();
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && event->modifiers() == Qt::NoModifier) {
        QKeyEvent step(event->type(), key == Qt::Key_Left ? Qt::Key_Up : Qt::Key_Down,
                       Qt::NoModifier);
        QComboBox::keyPressEvent(&step);
        event->setAccepted(step.isAccepted());
    } else {
        QComboBox::keyPressEvent(event);
    }
    if (currentIndex() != before) emit steppedWhileClosed();
}

void ChoiceList::wheelEvent(QWheelEvent* event) {
    const int before = currentIndex();
    QComboBox::wheelEvent(event);
    if (currentIndex() != before) emit steppedWhileClosed();
}

void ChoiceList::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    if (!closing_) emit notified();
}

void ChoiceList::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    if (!closing_) emit notified();
}
