// The program's one window: the main dialog's controls, laid out in dialog units, and the
// glue that turns their events into tone commands (ui/tone_selection.h decides what they do).
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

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

constexpr int GROUP_COUNT = 3;

// The window and its controls, for the window's own code (and its tests): the controls
// themselves only signal.
struct MainDialog {
    MainWindow* window = nullptr;
    ArrowKeyGroup groups[GROUP_COUNT];  // octave row, note row, A4 list with Reset
    QSlider* amplitude = nullptr;
    QLabel* tickCaptions[TICK_CAPTION_COUNT] = {};
    QPushButton* octaveButtons[OCTAVE_BUTTON_COUNT] = {};
    QPushButton* noteButtons[NOTE_BUTTON_COUNT] = {};
    QComboBox* tuning = nullptr;
    QPushButton* reset = nullptr;
    QLabel* readout = nullptr;  // the pitch being played
    QComboBox* temperament = nullptr;
    QComboBox* key = nullptr;
    QComboBox* voice = nullptr;
};

extern MainDialog mainDialog;

// Builds the window with its controls in their starting state and sets the starting amplitude.
// The window is not shown yet. Returns nullptr when the window cannot be made.
MainWindow* createMainWindow();
void destroyMainWindow();

// Shows what a command changed: the pressed buttons, the lists' items, the readout. A new
// readout is said once, after SAID_FIRST where the command has more to say.
void showSelectionEffect(const SelectionEffect& effect, const QString& saidFirst = {});
