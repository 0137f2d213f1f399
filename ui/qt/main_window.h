// The program's one window: the main dialog's controls, laid out in dialog units, and the
// glue that turns their events into tone commands (ui/tone_selection.h decides what they do).
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <cstdint>

#include "arrow_key_groups.h"
#include "tone_selection.h"

constexpr int TICK_CAPTION_COUNT = 5;
constexpr int AMPLITUDE_PAGE_STEP = 20;  // the Windows trackbar's default: a fifth of the range

// The top-level window. A plain QWidget, not a QDialog, so Esc does not close it. It also
// moves the focus within a group on the arrow keys, as the Windows dialog manager does.
class MainWindow : public QWidget {
    Q_OBJECT

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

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

// An octave or note button: checkable, its checked look set by the program only. A class of
// its own so that screen readers get it as a radio button of its row.
class SelectionButton : public QPushButton {
    Q_OBJECT

public:
    SelectionButton(const QString& text, QWidget* parent, SelectionRow* row)
        : QPushButton(text, parent), row_(row) {}
    SelectionRow* row() const { return row_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPointer<SelectionRow> row_;  // the window deletes its children in the order it made them
};

// The A4 list re-reads its item on every notification a Windows list sends: focus and drop-down
// as well as a choice (a re-read of the unchanged item does nothing). Closed, it also takes
// Left and Right as the previous and next item, as a Windows drop-down list does.
class TuningList : public QComboBox {
    Q_OBJECT

public:
    TuningList(QWidget* parent) : QComboBox(parent) {}
    void showPopup() override;
    void hidePopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

constexpr int GROUP_COUNT = 3;

struct MainDialog {
    MainWindow* window = nullptr;
    ArrowKeyGroup groups[GROUP_COUNT];  // octave row, note row, A4 list with Reset
    QSlider* amplitude = nullptr;
    QLabel* tickCaptions[TICK_CAPTION_COUNT] = {};
    QPushButton* octaveButtons[OCTAVE_BUTTON_COUNT] = {};
    QPushButton* noteButtons[NOTE_BUTTON_COUNT] = {};
    QComboBox* tuning = nullptr;
    QPushButton* reset = nullptr;
    // Set while the program itself changes the checked buttons, so those changes are not
    // taken for clicks.
    bool highlighting = false;
};

extern MainDialog mainDialog;

// Builds the window with its controls in their starting state and sets the starting amplitude.
// The window is not shown yet. Returns nullptr when the window cannot be made.
MainWindow* createMainWindow();
void destroyMainWindow();

void highlightOctaveButton(uint8_t index);
void highlightNoteButton(uint8_t index);
// Shows what a command changed: the pressed buttons, the list's item.
void applySelectionEffect(const SelectionEffect& effect);
// Any notification of the A4 list: its current item is read again (an unchanged one does
// nothing).
void onTuningNotification();
