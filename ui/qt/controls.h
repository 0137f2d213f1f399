// The window's controls: Qt's own, with the keys and the look of the Windows dialog's. They
// tell what happened through their signals and know nothing of the tone or of screen readers;
// the window connects them to the commands and to what screen readers are told.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

// The caption that begins a group (a static with WS_GROUP in the Windows dialog). The arrow
// keys can put the focus on it, as they do on Windows; unlike there, the focus is drawn.
class GroupLabel : public QLabel {
public:
    GroupLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Keys as a horizontal Windows trackbar has them: Up and Page Up move towards the minimum.
class AmplitudeSlider : public QSlider {
public:
    AmplitudeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The row of octave or of note buttons as screen readers get it: a group named by what its
// buttons choose ("Octave", "Note"), holding them as radio buttons. It draws nothing and takes
// no keys, so the buttons stay the window's own children, with the window's tab order.
class SelectionRow : public QObject {
    Q_OBJECT

public:
    SelectionRow(const QString& name, QWidget* window) : QObject(window) { setObjectName(name); }
};

// An octave or note button: checkable, its checked look set by the program only. An activation
// (mouse, Space, Enter, a screen reader's action) emits clicked() and leaves the check state
// as it was. A class of its own so that screen readers get it as a radio button of its row.
class SelectionButton : public QPushButton {
    Q_OBJECT

public:
    SelectionButton(const QString& text, QWidget* parent, SelectionRow* row);
    SelectionRow* row() const { return row_; }

signals:
    // Enter or Return clicked the button; sent after clicked() has been handled.
    void clickedByEnter();

protected:
    void nextCheckState() override {}
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<SelectionRow> row_;  // the window deletes its children in the order it made them
};

// A drop-down list (A4 tuning, Temperament, Key, Sound). It reports every notification a
// Windows list sends: focus and drop-down as well as a choice. Closed, it also takes Left and
// Right as the previous and next item, as a Windows drop-down list does.
class ChoiceList : public QComboBox {
    Q_OBJECT

public:
    ChoiceList(QWidget* parent) : QComboBox(parent) {}
    void showPopup() override;
    void hidePopup() override;

signals:
    // Focus in or out, opened or closed: the list's item may want reading again.
    void notified();
    // A key or the wheel on the closed list chose another item (after activated()).
    void steppedWhileClosed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // While the open list closes: the focus comes back before a choice made in it is taken.
    bool closing_ = false;
};

// The line that shows the pitch being played. A class of its own so that screen readers get it
// as the window's status, named by the spoken form of its text.
class ReadoutLabel : public QLabel {
    Q_OBJECT

public:
    ReadoutLabel(QWidget* parent) : QLabel(parent) {}
};
