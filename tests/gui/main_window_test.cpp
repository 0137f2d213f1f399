// The real window, in process on Qt's offscreen platform, without audio: clicks and keys as a
// user gives them, and what they leave in the tone state and on screen.
#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QtTest>

#include <cmath>

#include "dialog_controls.h"
#include "main_window.h"
#include "quellet_identity.h"
#include "tone_selection.h"
#include "tone_state.h"

namespace {

// Frames per second given to startEngine. The tests multiply a phase step, in cycles per frame, by
// it to get hertz: 440 Hz is a step of 440 / 48000, about 0.0091667.
constexpr int TEST_RATE = 48000;
// The position in this list is at once the number of the note button, the value of
// toneState.noteIndex and the item of the key list, so the order must not change: G is 7 in all
// three.
const QStringList NOTE_NAMES = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// A control by the name the window gives it: amplitude, octave0..4, note0..11, tuning, reset,
// temperament, key, voice.
QWidget* control(const QString& name) {
    // Between tests there may be no window. The null result lets perform() fail with the action's
    // text instead of following a null pointer.
    if (!mainDialog.window) return nullptr;
    // The search stays among the window's own children, so that a widget inside a combo box or its
    // popup cannot be taken for a control of the same name.
    return mainDialog.window->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
}

// Keys go where the user's keys go: to the focused widget, and on to its parents if ignored.
void typeKey(Qt::Key key) {
    // The focus is looked up for each key, since the key before may have moved it. A failed
    // QVERIFY here returns from this helper alone; the test function goes on unless it looks for
    // the failure itself.
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, key);
}

// Gives a widget the focus as the Tab key would rather than as a click would, and waits until Qt
// reports it. Key actions depend on this wait, because typeKey sends to whatever has the focus at
// that moment.
void focusControl(QWidget* widget) {
    widget->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), widget);
}

// Indexes of the checked buttons of a row.
QList<int> checkedIn(QPushButton* const* row, int count) {
    // The result is a list, not one index, so that comparing it with a list of one element proves
    // two things: that button is checked, and no other in the row is. No button checked gives an
    // empty list.
    QList<int> checked;
    for (int i = 0; i < count; ++i)
        if (row[i]->isChecked()) checked << i;
    return checked;
}

// One user action on a control, written "verb:name".
void perform(const QString& action) {
    // "space:note2" splits into the verb "space" and the control "note2". The checks below leave
    // perform() alone when they fail, so each caller asks QTest::currentTestFailed() afterwards
    // before it takes the next action.
    const QStringList parts = action.split(':');
    const QString verb = parts.value(0);
    QWidget* target = control(parts.value(1));
    QVERIFY2(target, qPrintable("no control in " + action));
    if (verb == "click") {
        QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    } else if (verb == "toggle") {  // what a screen reader's "toggle" does
        // This route sends no mouse or key event, so it shows that the button's own state change,
        // and not just a click, reaches the tone. A control that offers no actions to assistive
        // tools fails the check instead of being skipped.
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(target);
        QVERIFY(a11y && a11y->actionInterface());
        a11y->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    } else if (verb == "focus") {
        focusControl(target);
    } else if (verb == "popup") {  // open the list and close it without a choice
        // The verbs that work on a list expect the name of a combo box (tuning, temperament, key
        // or voice); the result of the cast is used without a check.
        auto* list = qobject_cast<QComboBox*>(target);
        list->showPopup();
        QTRY_VERIFY(list->view()->isVisible());
        list->hidePopup();
    } else if (verb == "open") {
        // The popup is left open on purpose, so that the "list-" actions that follow in the same
        // row of the table have a list to act on.
        auto* list = qobject_cast<QComboBox*>(target);
        list->showPopup();
        QTRY_VERIFY(list->view()->isVisible());
    } else if (verb.startsWith("list-")) {  // a key in the open list
        // These verbs need an "open:" of the same list earlier in the row, which the check below
        // enforces. Down, Up and Esc are told apart by name; any other ending, such as
        // "list-return", is sent as Return.
        auto* list = qobject_cast<QComboBox*>(target);
        QVERIFY(list->view()->isVisible());
        const Qt::Key key = verb == "list-down"     ? Qt::Key_Down
                            : verb == "list-up"     ? Qt::Key_Up
                            : verb == "list-escape" ? Qt::Key_Escape
                                                    : Qt::Key_Return;
        // The key goes straight to the popup's view rather than to the focused widget: while the
        // list is open, the view is what handles the arrows, Return and Esc.
        QTest::keyClick(list->view(), key);
        // Esc and Return close the popup, so their effect is complete once it is hidden. After an
        // arrow key the list stays open and there is nothing to wait for.
        if (key == Qt::Key_Escape || key == Qt::Key_Return) QTRY_VERIFY(!list->view()->isVisible());
        // Delivers events still in the queue, so that the caller compares the state after the
        // choice has fully taken effect.
        QCoreApplication::processEvents();
    } else if (verb == "wheel-down" || verb == "wheel-up") {  // one step over the control
        // The control gets the focus before the wheel turns, so the step does not depend on where
        // an earlier action left the focus.
        focusControl(target);
        const QPointF at = QRectF(target->rect()).center();
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(),
                          QPoint(0, verb == "wheel-down" ? -120 : 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers the event before it returns, so the event may live on the stack and
        // its effect can be checked at once. A vertical angle of 120 is one notch of a common
        // wheel; the negative sign turns it towards the user, which moves a list to its next item.
        QCoreApplication::sendEvent(target, &wheel);
    } else if (verb.startsWith("pick")) {  // "pickN": open the list, click item N
        // The digits after "pick" are the item's index from 0: "pick3:temperament" chooses
        // Werckmeister III and "pick7:key" chooses G.
        auto* list = qobject_cast<QComboBox*>(target);
        list->showPopup();
        QTRY_VERIFY(list->view()->isVisible());
        const QModelIndex item = list->model()->index(verb.mid(4).toInt(), 0);
        // An item outside the visible part of the list has a rectangle outside the viewport, and
        // the intersection below would leave nothing to click. Scrolling must therefore come
        // before the rectangle is read.
        list->view()->scrollTo(item);
        // Not as quick as a double click after the list opened, which it would not take.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        // An item's rectangle may reach past a narrow list's edge: its visible middle.
        QWidget* viewport = list->view()->viewport();
        // visualRect is in the viewport's coordinates, which is why the click goes to the viewport
        // and not to the view. With an item 200 pixels wide in a viewport of 80, the item's own
        // middle at 100 would miss; the visible middle is near 40.
        const QRect shown = list->view()->visualRect(item) & viewport->rect();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, shown.center());
        QTRY_VERIFY(!list->view()->isVisible());
        QCoreApplication::processEvents();
    } else if (verb == "choose-next") {  // open the list, Down, Enter
        // Opening, Down and Return count as one action here, so a ramp requested by the Down is
        // still set when the test looks. Written as separate actions, the Return would start from
        // RAMP_IDLE and find nothing left to change.
        auto* list = qobject_cast<QComboBox*>(target);
        list->showPopup();
        QTRY_VERIFY(list->view()->isVisible());
        QTest::keyClick(list->view(), Qt::Key_Down);
        QTest::keyClick(list->view(), Qt::Key_Return);
        QTRY_VERIFY(!list->view()->isVisible());
        QCoreApplication::processEvents();
    } else {
        // What is left are plain keys, sent to the control after it gets the focus. "enter" is the
        // key of the number pad and "return" the one of the main block; Qt tells them apart, so
        // the tables try both. The check below turns a misspelt verb into a failure.
        static const QMap<QString, Qt::Key> keys = {
            {"space", Qt::Key_Space},   {"enter", Qt::Key_Enter}, {"return", Qt::Key_Return},
            {"escape", Qt::Key_Escape}, {"down", Qt::Key_Down},   {"up", Qt::Key_Up},
            {"home", Qt::Key_Home},     {"end", Qt::Key_End},     {"pagedown", Qt::Key_PageDown},
            {"pageup", Qt::Key_PageUp}, {"left", Qt::Key_Left},   {"right", Qt::Key_Right}};
        QVERIFY2(keys.contains(verb), qPrintable("unknown action " + action));
        focusControl(target);
        typeKey(keys.value(verb));
    }
}

}  // namespace

// Qt Test runs each private slot as a test, once for each row that the slot of the same name
// ending in _data supplies, with init() before and cleanup() after every run. So each row starts
// from a new window and a reset tone state. The tests drive the widgets as a user would, then
// compare two sides: what the widgets show and what toneState holds. No renderer runs, so values
// stay as the window left them.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    // The tests close and destroy the application's one window again and again. With Qt's default,
    // the last window to close would ask the application to quit while tests are still to run.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // As the engine leaves it after start-up: tables for the rate, C5 installed and already
    // taken up by the renderer.
    void init() {
        // The order matters: the reset clears what the test before left, the engine is then set up
        // for the rate, and the window comes last, so that it is built on a finished state.
        resetToneState();
        startEngine(TEST_RATE);
        // Nothing takes up a pitch request in this process, so the one from start-up would stay.
        // Setting the idle state by hand lets a test read RAMP_REQUESTED as the result of its own
        // actions.
        toneState.rampState.store(RAMP_IDLE);
        window = createMainWindow();
        QVERIFY(window);
        window->show();
        // Waiting for exposure would not be enough here: Qt reports a focus widget only in an
        // active window, and most of the tests send keys to it.
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    // Qt Test calls this after a failed run too, so a failure does not leave its window to the
    // next row.
    void cleanup() {
        destroyMainWindow();
        window = nullptr;
    }

    // Checks the window as it opens, before any input: the widgets, the tone state behind them,
    // what a screen reader is told, and that the captions are there in full. The other tests take
    // these values as their starting point.
    void startState() {
        const MainDialog& d = mainDialog;
        QCOMPARE(window->windowTitle(), QString(QUELLET_CAPTION));
        // Equal smallest and largest sizes mean that the user cannot resize the window.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QCOMPARE(QApplication::focusWidget(), d.amplitude);
        QCOMPARE(d.amplitude->value(), 33);
        QCOMPARE(d.amplitude->minimum(), 0);
        QCOMPARE(d.amplitude->maximum(), 100);
        QCOMPARE(d.amplitude->tickInterval(), 25);
        QCOMPARE(d.amplitude->tickPosition(), QSlider::TicksBelow);
        // The slider counts whole percent and the tone takes a fraction: 33 becomes 0.33. The
        // fade-in level has to agree, or the tone would rise to another loudness than the slider
        // shows.
        QCOMPARE(toneState.targetAmplitude.load(), 0.33);
        QCOMPARE(toneState.fadeInAmplitude.load(), 0.33);
        // The buttons begin at octave 2, so index 3 is octave 5. With note 0, which is C, that is
        // the C5 of the readout.
        QCOMPARE(checkedIn(d.octaveButtons, OCTAVE_BUTTON_COUNT), QList<int>{3});
        QCOMPARE(checkedIn(d.noteButtons, NOTE_BUTTON_COUNT), QList<int>{0});
        for (int i = 0; i < OCTAVE_BUTTON_COUNT; ++i)
            QCOMPARE(d.octaveButtons[i]->text(), QString::number(i + 2));
        for (int i = 0; i < NOTE_BUTTON_COUNT; ++i)
            QCOMPARE(d.noteButtons[i]->text(), NOTE_NAMES[i]);
        QCOMPARE(d.reset->text(), QString("Reset"));
        // One item for each whole hertz from 400 to 499: the item's index is the pitch less 400,
        // and 440Hz is item 40.
        QCOMPARE(d.tuning->count(), 100);
        QCOMPARE(d.tuning->itemText(0), QString("400Hz"));
        QCOMPARE(d.tuning->itemText(99), QString("499Hz"));
        QCOMPARE(d.tuning->currentText(), QString("440Hz"));
        const QList<QPair<QComboBox*, QStringList>> lists = {
            {d.temperament,
             {"Equal", "Pythagorean", "Meantone 1/4 comma", "Werckmeister III", "Kirnberger III",
              "Vallotti", "Just (major)"}},
            {d.key, NOTE_NAMES},
            {d.voice, {"Sine", "Soft", "Reed", "Bright"}}};
        for (const auto& [list, items] : lists) {
            QStringList shown;
            for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
            QCOMPARE(shown, items);
            QCOMPARE(list->currentIndex(), 0);
        }
        // C5 lies three semitones above A4: 440 x 2^(3/12) = 523.251, shown with two decimals.
        // Under Equal there is no deviation, so no cents follow.
        QCOMPARE(d.readout->text(), QString("C5 523.25 Hz"));
        // Screen readers get each list by its caption, and the key's lack of effect with Equal.
        const QList<QPair<QComboBox*, QString>> names = {{d.tuning, "A4 tuning"},
                                                         {d.temperament, "Temperament"},
                                                         {d.key, "Key"},
                                                         {d.voice, "Sound"}};
        // A combo box has no text of its own that says what it is for, so its accessible name has
        // to come from its caption. The value must follow the item shown.
        for (const auto& [list, name] : names) {
            QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(list);
            QCOMPARE(a11y->text(QAccessible::Name), name);
            QCOMPARE(a11y->text(QAccessible::Value), list->currentText());
        }
        QVERIFY(QAccessible::queryAccessibleInterface(d.key)
                    ->text(QAccessible::Description)
                    .contains("no effect with Equal"));
        QAccessibleInterface* status = QAccessible::queryAccessibleInterface(d.readout);
        QCOMPARE(status->role(), QAccessible::StatusBar);
        // The spoken text is a separate wording: note and octave stand apart and a comma follows,
        // so that they are read as two words and not as one.
        QCOMPARE(status->text(QAccessible::Name), QString("C 5, 523.25 Hz"));
        // Creating the window changes no pitch: C5 stays the one pending, no new ramp.
        QCOMPARE(toneState.rampState.load(), RAMP_IDLE);
        // The captions are gathered from the labels by text, as most of them need no name of their
        // own. The slider's scale captions are labels too and are found the same way.
        QStringList captions;
        for (const QLabel* label : window->findChildren<QLabel*>()) captions << label->text();
        for (const char* text : {"Amplitude:", "0%", "25%", "50%", "75%", "100%", "Octave:",
                                 "Note:", "A4 tuning:", "Temperament:", "Key:", "Sound:"})
            QVERIFY2(captions.contains(text), text);
        // Every control lies inside the window and no caption is cut.
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            QVERIFY2(window->rect().contains(child->geometry()), qPrintable(child->objectName()));
        for (const QLabel* label : window->findChildren<QLabel*>())
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()),
                     qPrintable(label->text()));
    }

    // The sequence of actions and the selection, pitch and pressed-in look they leave. The
    // ramp column is whether the last action requested a pitch change.
    void commands_data() {
        // Actions are separated by one space and run in order. The "octave" column is the octave's
        // number, 2 to 6, not the button's index, which is 2 lower: "click:octave2" leads to
        // octave 4.
        QTest::addColumn<QString>("actions");
        QTest::addColumn<int>("octave");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("reference");
        QTest::addColumn<double>("hz");
        QTest::addColumn<bool>("ramp");
        // The list's text has a column apart from "reference" because the two may differ: while
        // the open list is browsed the tone already follows, but the closed box still shows the
        // old item.
        QTest::addColumn<QString>("listText");

        // clang-format off
        QTest::newRow("octave 4, note A") << "click:octave2 click:note9" << 4 << "A" << 440 << 440.0 << true << "440Hz";
        // B6 is 26 semitones above A4: 440 x 2^(26/12) = 1975.533 Hz. The highest button of both
        // rows is used, so an index that runs one off would show.
        QTest::newRow("octave 6, note B") << "click:octave4 click:note11" << 6 << "B" << 440 << 1975.533 << true << "440Hz";
        // C2 is 33 semitones below A4: 440 x 2^(-33/12) = 65.406 Hz, the lowest pitch the buttons
        // give at 440Hz.
        QTest::newRow("octave 2") << "click:octave0" << 2 << "C" << 440 << 65.406 << true << "440Hz";
        QTest::newRow("click the pressed note") << "click:note0" << 5 << "C" << 440 << 523.251 << false << "440Hz";
        QTest::newRow("click the pressed octave") << "click:octave3" << 5 << "C" << 440 << 523.251 << false << "440Hz";
        // The first click requests a ramp to E5, but the state is set idle before the second. The
        // row ends without a ramp because the second click finds the note already chosen.
        QTest::newRow("click a note twice") << "click:note4 click:note4" << 5 << "E" << 440 << 659.255 << false << "440Hz";
        QTest::newRow("Space on a note") << "space:note2" << 5 << "D" << 440 << 587.330 << true << "440Hz";
        QTest::newRow("Space on the pressed note") << "space:note0" << 5 << "C" << 440 << 523.251 << false << "440Hz";
        QTest::newRow("Enter on an octave") << "enter:octave1" << 3 << "C" << 440 << 130.813 << true << "440Hz";
        QTest::newRow("Return on a note") << "return:note11" << 5 << "B" << 440 << 987.767 << true << "440Hz";
        QTest::newRow("Return on the pressed octave") << "return:octave3" << 5 << "C" << 440 << 523.251 << false << "440Hz";
        QTest::newRow("accessible toggle of a note") << "toggle:note4" << 5 << "E" << 440 << 659.255 << true << "440Hz";
        // A toggle could release the pressed button and leave the row with none; the row of
        // buttons must keep one pressed.
        QTest::newRow("accessible toggle of the pressed octave") << "toggle:octave3" << 5 << "C" << 440 << 523.251 << false << "440Hz";
        // C5 follows the reference in proportion: 441 x 2^(3/12) = 524.440 Hz.
        QTest::newRow("Down in the closed list") << "down:tuning" << 5 << "C" << 441 << 524.440 << true << "441Hz";
        QTest::newRow("Down, Down, Up in the list") << "down:tuning down:tuning up:tuning" << 5 << "C" << 441 << 524.440 << true << "441Hz";
        QTest::newRow("Right in the closed list") << "right:tuning" << 5 << "C" << 441 << 524.440 << true << "441Hz";
        QTest::newRow("Left in the closed list") << "left:tuning" << 5 << "C" << 439 << 522.062 << true << "439Hz";
        QTest::newRow("wheel down on the closed list") << "wheel-down:tuning" << 5 << "C" << 441 << 524.440 << true << "441Hz";
        QTest::newRow("wheel up on the closed list") << "wheel-up:tuning" << 5 << "C" << 439 << 522.062 << true << "439Hz";
        QTest::newRow("Home in the list") << "home:tuning" << 5 << "C" << 400 << 475.683 << true << "400Hz";
        QTest::newRow("End in the list") << "end:tuning" << 5 << "C" << 499 << 593.414 << true << "499Hz";
        QTest::newRow("choice in the open list") << "choose-next:tuning" << 5 << "C" << 441 << 524.440 << true << "441Hz";
        // Two steps down from 440 sound 442 at once, while the box still reads 440Hz, as no item
        // has been chosen yet.
        QTest::newRow("browse the open list") << "open:tuning list-down:tuning list-down:tuning" << 5 << "C" << 442 << 525.630 << true << "440Hz";
        QTest::newRow("browse down and up") << "open:tuning list-down:tuning list-down:tuning list-up:tuning" << 5 << "C" << 441 << 524.440 << true << "440Hz";
        // Esc gives up the browsing, so the tone has to return from 442 to 440. That return is
        // itself a change of pitch, hence a ramp although the end equals the start.
        QTest::newRow("browse, then Esc") << "open:tuning list-down:tuning list-down:tuning list-escape:tuning" << 5 << "C" << 440 << 523.251 << true << "440Hz";
        // The Down already moved the tone to 441. Return confirms the item, changes the box's text
        // and requests nothing more, hence no ramp.
        QTest::newRow("browse, then Enter") << "open:tuning list-down:tuning list-return:tuning" << 5 << "C" << 441 << 524.440 << false << "441Hz";
        QTest::newRow("open and close the list") << "popup:tuning" << 5 << "C" << 440 << 523.251 << false << "440Hz";
        // The ramp belongs to the Down; moving the focus away afterwards must not repeat the
        // choice.
        QTest::newRow("focus into and out of the list") << "down:tuning focus:reset" << 5 << "C" << 441 << 524.440 << false << "441Hz";
        QTest::newRow("441Hz at A4") << "click:octave2 click:note9 down:tuning" << 4 << "A" << 441 << 441.0 << true << "441Hz";
        QTest::newRow("Reset after 441Hz") << "down:tuning click:reset" << 5 << "C" << 440 << 523.251 << true << "440Hz";
        // Reset with the reference already at 440 changes nothing and must not send a sounding
        // tone through a ramp.
        QTest::newRow("Reset at 440Hz") << "click:reset" << 5 << "C" << 440 << 523.251 << false << "440Hz";
        // End puts the reference at 499 and Reset brings back 440 while octave 6 and note B stay,
        // so the frequency is again that of B6.
        QTest::newRow("Reset keeps octave and note") << "click:octave4 click:note11 end:tuning space:reset" << 6 << "B" << 440 << 1975.533 << true << "440Hz";
        // clang-format on
    }

    // Runs one row of the table, then compares every place where the selection is kept: the
    // indexes in toneState, the phase step handed to the renderer, the checked buttons and the
    // list's text. A change that updates one and forgets another fails here.
    void commands() {
        QFETCH(QString, actions);
        QFETCH(int, octave);
        QFETCH(QString, note);
        QFETCH(int, reference);
        QFETCH(double, hz);
        QFETCH(bool, ramp);
        QFETCH(QString, listText);

        // The split keeps empty parts, so a row must have exactly one space between actions.
        // Setting the ramp state idle inside the loop makes the "ramp" column speak of the last
        // action alone.
        for (const QString& action : actions.split(' ')) {
            // The renderer would have taken up the previous request by now.
            toneState.rampState.store(RAMP_IDLE);
            perform(action);
            // A check that fails inside perform() ends that function but not this one. Without the
            // return, later actions would run on a wrong state and hide the first cause.
            if (QTest::currentTestFailed()) return;
        }
        const MainDialog& d = mainDialog;
        QCOMPARE(int(toneState.octaveIndex), octave - 2);
        QCOMPARE(int(toneState.noteIndex), NOTE_NAMES.indexOf(note));
        QCOMPARE(toneState.referencePitch, reference);
        // The pending step is the pitch asked of the renderer, in cycles per frame. Times the rate
        // it is hertz, and the tolerance of 0.001 leaves room for the table's three decimals.
        const double playing = toneState.pendingPhaseStep.load() * TEST_RATE;
        QVERIFY2(std::fabs(playing - hz) < 1e-3, qPrintable(QString::number(playing, 'f', 4)));
        QCOMPARE(toneState.rampState.load(), ramp ? RAMP_REQUESTED : RAMP_IDLE);
        // Comparing the whole list also proves that the button pressed before was released.
        QCOMPARE(checkedIn(d.octaveButtons, OCTAVE_BUTTON_COUNT), QList<int>{octave - 2});
        QCOMPARE(checkedIn(d.noteButtons, NOTE_BUTTON_COUNT),
                 QList<int>{int(NOTE_NAMES.indexOf(note))});
        QCOMPARE(d.tuning->currentText(), listText);
        // Commands for the pitch must leave the loudness alone, and none of them may close the
        // window, Return and Esc included.
        QCOMPARE(toneState.targetAmplitude.load(), 0.33);
        QVERIFY(window->isVisible());
    }

    // The Temperament, Key and Sound lists, by keys and by mouse. The frequencies are A4 x
    // 2^((i - 33)/12 + (d[(i - key) mod 12] - d[(9 - key) mod 12])/1200) with the published
    // deviations d of Werckmeister III from C (cents: 0 -9.775 -7.820 -5.865 -9.775 -1.955
    // -11.730 -3.910 -7.820 -11.730 -3.910 -7.820). The ramp column is whether the last action
    // requested a change through silence.
    void lists_data() {
        // The formula worked for E4 in Werckmeister III on G: i is 28 and the key 7. (28 - 7) mod
        // 12 = 9 gives -11.730, and (9 - 7) mod 12 = 2 gives -7.820 for A. The difference is
        // -3.910 cents, so 329.628 Hz becomes 328.884 and the readout says −3.9 cents.
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("temperament");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<double>("hz");
        QTest::addColumn<bool>("ramp");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("spoken");

        // Three steps from item 0, Equal, reach item 3. On the way the tone passes through the two
        // temperaments between.
        const QString toWerckmeister = "down:temperament down:temperament down:temperament";
        // Seven steps from C reach G, item 7. When this string follows others, the row adds the
        // single space that the split needs.
        const QString toG = "right:key right:key right:key right:key right:key right:key right:key";
        // clang-format off
        QTest::newRow("Werckmeister III, key G by keys: E4") << "click:octave2 click:note4 " + toWerckmeister + " " + toG << "Werckmeister III" << "G" << "Sine" << 328.884 << true << "E4 328.88 Hz −3.9 cents" << "E 4, 328.88 Hz, minus 3.9 cents";
        QTest::newRow("Werckmeister III, key G by mouse: E4") << "click:octave2 click:note4 pick3:temperament pick7:key" << "Werckmeister III" << "G" << "Sine" << 328.884 << true << "E4 328.88 Hz −3.9 cents" << "E 4, 328.88 Hz, minus 3.9 cents";
        // The key is chosen first, while Equal gives it no effect, and must be remembered for the
        // temperament chosen later. B4 then deviates by -9.775 + 7.820 = -1.955 cents.
        QTest::newRow("key G, then Werckmeister III: B4") << "click:octave2 click:note11 pick7:key pick3:temperament" << "Werckmeister III" << "G" << "Sine" << 493.326 << true << "B4 493.33 Hz −2.0 cents" << "B 4, 493.33 Hz, minus 2.0 cents";
        QTest::newRow("Werckmeister III at key C: E4") << "click:octave2 click:note4 pick3:temperament" << "Werckmeister III" << "C" << "Sine" << 330.0 << true << "E4 330.00 Hz +2.0 cents" << "E 4, 330.00 Hz, plus 2.0 cents";
        // C has a deviation of 0 and A one of -11.730. Since A4 is held at its reference, C5 rises
        // by 11.730 cents: 523.251 becomes 526.809 Hz.
        QTest::newRow("Werckmeister III at key C: C5") << toWerckmeister << "Werckmeister III" << "C" << "Sine" << 526.809 << true << "C5 526.81 Hz +11.7 cents" << "C 5, 526.81 Hz, plus 11.7 cents";
        // For A the two terms of the formula are the same and cancel, so A4 stays at 440 in any
        // temperament and key. An unchanged pitch requests no ramp.
        QTest::newRow("Werckmeister III keeps A4") << "click:octave2 click:note9 pick3:temperament" << "Werckmeister III" << "C" << "Sine" << 440.0 << false << "A4 440.00 Hz" << "A 4, 440.00 Hz";
        // The key is stored and shown, but under Equal the deviation is 0 for every key, so the
        // tone must not be interrupted.
        QTest::newRow("a new key under Equal by mouse") << "pick7:key" << "Equal" << "G" << "Sine" << 523.251 << false << "C5 523.25 Hz" << "C 5, 523.25 Hz";
        QTest::newRow("a new key under Equal by keys") << "down:key" << "Equal" << "C#" << "Sine" << 523.251 << false << "C5 523.25 Hz" << "C 5, 523.25 Hz";
        // Browsing sounds the temperaments passed over; Esc takes the tone back to Equal, which is
        // one more change and so a ramp.
        QTest::newRow("browse the open temperament list, then Esc") << "open:temperament list-down:temperament list-down:temperament list-escape:temperament" << "Equal" << "C" << "Sine" << 523.251 << true << "C5 523.25 Hz" << "C 5, 523.25 Hz";
        // One step from Equal is Pythagorean, where C5 is 32/27 of A4: 440 x 32 / 27 = 521.481 Hz,
        // 5.9 cents below equal temperament.
        QTest::newRow("the wheel on the closed temperament list") << "wheel-down:temperament" << "Pythagorean" << "C" << "Sine" << 521.481 << true << "C5 521.48 Hz −5.9 cents" << "C 5, 521.48 Hz, minus 5.9 cents";
        // Reset concerns the reference pitch alone. C5 on G deviates by -1.955 + 7.820 = +5.865
        // cents, which gives 525.027 Hz at 440.
        QTest::newRow("Reset keeps temperament and key") << "pick3:temperament pick7:key end:tuning click:reset" << "Werckmeister III" << "G" << "Sine" << 525.027 << true << "C5 525.03 Hz +5.9 cents" << "C 5, 525.03 Hz, plus 5.9 cents";
        // The frequency is the same as before, yet a ramp is expected: a new waveform is also
        // changed through silence.
        QTest::newRow("Sound Bright by mouse") << "pick3:voice" << "Equal" << "C" << "Bright" << 523.251 << true << "C5 523.25 Hz" << "C 5, 523.25 Hz";
        QTest::newRow("Sound by keys") << "down:voice" << "Equal" << "C" << "Soft" << 523.251 << true << "C5 523.25 Hz" << "C 5, 523.25 Hz";
        QTest::newRow("Sound Reed, back to Sine") << "right:voice right:voice left:voice left:voice" << "Equal" << "C" << "Sine" << 523.251 << true << "C5 523.25 Hz" << "C 5, 523.25 Hz";
        // Choosing the item already in force must not interrupt the tone.
        QTest::newRow("the Sound already playing") << "pick0:voice" << "Equal" << "C" << "Sine" << 523.251 << false << "C5 523.25 Hz" << "C 5, 523.25 Hz";
        // clang-format on
    }

    // Works as commands() does, for the settings of the three lists. The readout is compared after
    // every action, so a command that changes the pitch but forgets the text is caught even if a
    // later one would put it right.
    void lists() {
        QFETCH(QString, actions);
        QFETCH(QString, temperament);
        QFETCH(QString, key);
        QFETCH(QString, voice);
        QFETCH(double, hz);
        QFETCH(bool, ramp);
        QFETCH(QString, shown);
        QFETCH(QString, spoken);

        for (const QString& action : actions.split(' ')) {
            toneState.rampState.store(RAMP_IDLE);
            perform(action);
            // Stops at the first failed action, as the text comparison below would otherwise
            // report a consequence instead of the cause.
            if (QTest::currentTestFailed()) return;
            // The readout follows every command at once.
            QCOMPARE(mainDialog.readout->text(), QString::fromUtf8(pitchReadout().shown));
        }
        const MainDialog& d = mainDialog;
        QCOMPARE(d.temperament->currentText(), temperament);
        QCOMPARE(d.key->currentText(), key);
        QCOMPARE(d.voice->currentText(), voice);
        // The stored numbers are turned into text by the same functions that name the items, so a
        // list whose order drifts from the engine's numbering fails although its own text looks
        // right.
        QCOMPARE(temperamentItemText(toneState.temperament), temperament);
        QCOMPARE(keyItemText(toneState.key), key);
        QCOMPARE(voiceItemText(toneState.pendingVoice.load()), voice);
        const double playing = toneState.pendingPhaseStep.load() * TEST_RATE;
        QVERIFY2(std::fabs(playing - hz) < 1e-3, qPrintable(QString::number(playing, 'f', 4)));
        QCOMPARE(toneState.rampState.load(), ramp ? RAMP_REQUESTED : RAMP_IDLE);
        // Shown and spoken texts are compared with literal strings here, because the loop above
        // compares the readout with pitchReadout() and could not notice a fault in that function.
        QCOMPARE(d.readout->text(), shown);
        QCOMPARE(QAccessible::queryAccessibleInterface(d.readout)->text(QAccessible::Name), spoken);
        QCOMPARE(toneState.targetAmplitude.load(), 0.33);
    }

    // The slider has the focus at the start and stands last in the expected order, so the Tabs
    // make one full round through all 23 controls and end where they began.
    void tabOrder() {
        const MainDialog& d = mainDialog;
        QList<QWidget*> expected;
        for (QWidget* b : d.octaveButtons) expected << b;
        for (QWidget* b : d.noteButtons) expected << b;
        expected << d.tuning << d.reset << d.temperament << d.key << d.voice << d.amplitude;
        QCOMPARE(QApplication::focusWidget(), d.amplitude);
        for (QWidget* next : expected) {
            typeKey(Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        // From the slider, one step backwards has to reach the control that came just before it.
        typeKey(Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), d.voice);
        // Moving the focus is no command.
        QCOMPARE(toneState.rampState.load(), RAMP_IDLE);
        QCOMPARE(toneState.referencePitch, 440);
    }

    // The keys that move the focus, as the Windows dialog manager moves it (the table is
    // checked against the Windows program under Wine as well).
    void dialogKeys() {
        // The table is one continuous walk: a line gives a key and the name of the control that
        // must then have the focus. "Tab octave0" holds as a first line, since the slider has the
        // focus at the start. A line added or removed changes the starting point of those after
        // it.
        QFile table(DIALOG_KEYS_TABLE);
        QVERIFY2(table.open(QIODevice::ReadOnly | QIODevice::Text), DIALOG_KEYS_TABLE);
        // Shift+Tab reaches a program as the key Backtab with Shift held, so both are needed to
        // send what a keyboard sends.
        const QMap<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> keys = {
            {"Tab", {Qt::Key_Tab, Qt::NoModifier}},
            {"shift+Tab", {Qt::Key_Backtab, Qt::ShiftModifier}},
            {"Left", {Qt::Key_Left, Qt::NoModifier}},
            {"Right", {Qt::Key_Right, Qt::NoModifier}},
            {"Up", {Qt::Key_Up, Qt::NoModifier}},
            {"Down", {Qt::Key_Down, Qt::NoModifier}}};
        int line = 0;
        int steps = 0;
        while (!table.atEnd()) {
            // Blank lines and those that begin with # are counted as well, so the number in a
            // failure message is the line in the file.
            ++line;
            const QString text = QString::fromUtf8(table.readLine()).trimmed();
            if (text.isEmpty() || text.startsWith('#')) continue;
            const QStringList fields = text.split(' ', Qt::SkipEmptyParts);
            const QString where = QString("line %1: %2").arg(line).arg(text);
            // Each line needs exactly two fields and a known key. Without this check a misspelt
            // key would get the map's default value and the failure would point at the focus
            // instead.
            QVERIFY2(fields.size() == 2 && keys.contains(fields[0]), qPrintable(where));
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, keys[fields[0]].first, keys[fields[0]].second);
            QWidget* now = QApplication::focusWidget();
            QVERIFY2(now && now->objectName() == fields[1],
                     qPrintable(where + ", focus on " + (now ? now->objectName() : "nothing")));
            // The focus mark shows wherever the keys put the focus.
            QVERIFY(window->testAttribute(Qt::WA_KeyboardFocusChange));
            ++steps;
        }
        // A table that is empty or holds just remarks would otherwise pass without testing a key.
        QVERIFY(steps > 0);
        // Moving the focus is no command: the selection and the tone are as they were.
        QCOMPARE(toneState.rampState.load(), RAMP_IDLE);
        QCOMPARE(int(toneState.octaveIndex), 3);
        QCOMPARE(int(toneState.noteIndex), 0);
        QCOMPARE(toneState.referencePitch, 440);
        QCOMPARE(mainDialog.amplitude->value(), 33);
    }

    // Esc, and Enter where no push button has the focus, leave everything as it was.
    void ignoredKeys_data() {
        // Keys that other dialogs treat as cancel or accept. Return on Reset or on a note is not
        // in this table, as there it presses the button.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("key");
        // clang-format off
        QTest::newRow("Esc on the slider") << QString("amplitude") << int(Qt::Key_Escape);
        QTest::newRow("Return on the slider") << QString("amplitude") << int(Qt::Key_Return);
        QTest::newRow("Enter on the slider") << QString("amplitude") << int(Qt::Key_Enter);
        QTest::newRow("Esc on the list") << QString("tuning") << int(Qt::Key_Escape);
        QTest::newRow("Return on the list") << QString("tuning") << int(Qt::Key_Return);
        QTest::newRow("Esc on a note") << QString("note7") << int(Qt::Key_Escape);
        QTest::newRow("Esc on Reset") << QString("reset") << int(Qt::Key_Escape);
        // clang-format on
    }

    void ignoredKeys() {
        QFETCH(QString, name);
        QFETCH(int, key);
        QWidget* target = control(name);
        focusControl(target);
        typeKey(Qt::Key(key));
        // Gives the event loop time, so that a close or a change that is put off rather than done
        // at once still shows in the checks below.
        QTest::qWait(50);
        const MainDialog& d = mainDialog;
        QVERIFY(window->isVisible());
        // The focus must not move either, or the next key would act on another control.
        QCOMPARE(QApplication::focusWidget(), target);
        QCOMPARE(d.amplitude->value(), 33);
        QCOMPARE(toneState.targetAmplitude.load(), 0.33);
        QCOMPARE(toneState.rampState.load(), RAMP_IDLE);
        QCOMPARE(int(toneState.octaveIndex), 3);
        QCOMPARE(int(toneState.noteIndex), 0);
        QCOMPARE(toneState.referencePitch, 440);
        QCOMPARE(d.tuning->currentText(), QString("440Hz"));
    }

    // From 33 %, as on a Windows trackbar: Up and Page Up go towards 0, pages of 20.
    void sliderKeys_data() {
        // Each key name gets ":amplitude" added by the test and goes through perform(), so the
        // names are those of its key table.
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("position");
        // clang-format off
        QTest::newRow("Home") << "home" << 0;
        QTest::newRow("End") << "end" << 100;
        QTest::newRow("Right") << "right" << 34;
        QTest::newRow("Left") << "left" << 32;
        QTest::newRow("Down") << "down" << 34;
        QTest::newRow("Up") << "up" << 32;
        // A page is 20 and an arrow is 1: 33 + 20 = 53 here, and Page Up below gives 33 - 20 = 13.
        QTest::newRow("Page Down") << "pagedown" << 53;
        QTest::newRow("Page Up") << "pageup" << 13;
        // 53, 73 and 93, then 113, which is held at the end of the range, 100. The next row does
        // the same at the other end: 13, then -7, held at 0.
        QTest::newRow("Page Down to the end") << "pagedown pagedown pagedown pagedown" << 100;
        QTest::newRow("Page Up past 0") << "pageup pageup" << 0;
        QTest::newRow("Left at 0") << "home left" << 0;
        QTest::newRow("Right at 100") << "end right" << 100;
        QTest::newRow("End, then back") << "end left left" << 98;
        // clang-format on
    }

    // Checks the tone after each key and the end position after the last. The slider's value over
    // 100 is the amplitude, so 53 must arrive as 0.53 in both the target and the fade-in level.
    void sliderKeys() {
        QFETCH(QString, keys);
        QFETCH(int, position);
        for (const QString& key : keys.split(' ')) {
            perform(key + ":amplitude");
            if (QTest::currentTestFailed()) return;
            // Every step applies at once.
            QCOMPARE(toneState.targetAmplitude.load(), mainDialog.amplitude->value() / 100.0);
        }
        QCOMPARE(mainDialog.amplitude->value(), position);
        QCOMPARE(toneState.targetAmplitude.load(), position / 100.0);
        QCOMPARE(toneState.fadeInAmplitude.load(), position / 100.0);
        QCOMPARE(toneState.rampState.load(), RAMP_IDLE);  // loudness never ramps the pitch
    }

    // Each step of a drag reaches the tone, not only the release.
    void sliderDrag() {
        QSlider* slider = mainDialog.amplitude;
        // The handle's middle travels over the slider's width less the handle's length. If the
        // slider were 220 pixels wide and the handle 20, the span would be 200 and the value 33
        // would lie at 10 + 66 = 76.
        const int handle = slider->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider);
        const int span = slider->width() - handle;
        auto xOf = [&](int value) {
            return handle / 2 + QStyle::sliderPositionFromValue(0, 100, value, span);
        };
        const int y = slider->height() / 3;
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(xOf(33), y));
        // Confirms that the press took hold of the handle. If it had hit the groove beside it, the
        // moves below would drag nothing.
        QVERIFY(slider->isSliderDown());
        int last = slider->value();
        // Neighbouring values must differ, the first one from 33 as well: the wait below ends when
        // the slider's value changes, and a repeated value would run into its time limit.
        for (int value : {50, 75, 100, 10, 0}) {
            QTest::mouseMove(slider, QPoint(xOf(value), y));
            QTRY_VERIFY(slider->value() != last);
            last = slider->value();
            // A pixel may stand for more or less than one percent, so the position can round to
            // the neighbouring value. The tone is then compared with what the slider really shows.
            QVERIFY2(std::abs(last - value) <= 1, qPrintable(QString::number(last)));
            QCOMPARE(toneState.targetAmplitude.load(), last / 100.0);
        }
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(xOf(0), y));
        QCOMPARE(toneState.targetAmplitude.load(), slider->value() / 100.0);
    }

    // A close request fades out first: target 0 at once, the window stays 225 ms, then goes.
    void closeFadesOut_data() {
        QTest::addColumn<bool>("fromWindowSystem");
        // clang-format off
        QTest::newRow("close()") << false;
        QTest::newRow("window system close request") << true;
        // clang-format on
    }

    // The timer spans the close call alone. The window fades out inside its handling of the
    // request, so the call itself has to last the fade time before it returns.
    void closeFadesOut() {
        QFETCH(bool, fromWindowSystem);
        QElapsedTimer timer;
        timer.start();
        if (fromWindowSystem) {
            // What the platform sends for the close box, Alt+F4 or a WM_DELETE_WINDOW.
            QCloseEvent request;
            // The event goes to the native window object behind the widget, the place where the
            // platform's own requests arrive, and sendEvent returns after it has been handled.
            QCoreApplication::sendEvent(window->windowHandle(), &request);
        } else {
            QVERIFY(window->close());
        }
        const qint64 elapsed = timer.elapsed();
        // QCOMPARE allows doubles a difference relative to the smaller of the two, so against 0.0
        // nothing but an exact zero passes. The fade-in level must be zero too, or a ramp could
        // bring the tone back.
        QCOMPARE(toneState.targetAmplitude.load(), 0.0);
        QCOMPARE(toneState.fadeInAmplitude.load(), 0.0);
        QVERIFY2(elapsed >= CLOSE_FADE_MS, qPrintable(QString::number(elapsed)));
        QTRY_VERIFY(!window->isVisible());
        // Closing touches no pitch.
        QCOMPARE(toneState.rampState.load(), RAMP_IDLE);
    }

    // At the screen's scale (QT_SCALE_FACTOR, set by the test's registration) and with a
    // system font 1.5 times larger: every text wholly inside its control, no caption over
    // another, and the controls where the dialog template puts them relative to the window.
    void layoutFits_data() {
        QTest::addColumn<double>("fontFactor");
        // clang-format off
        QTest::newRow("system font") << 1.0;
        QTest::newRow("system font 1.5x") << 1.5;
        // clang-format on
    }

    // Builds the window again under the chosen font and measures it in several ways: font metrics
    // for each text, a count of drawn pixels for the labels, and positions converted back to the
    // template's dialog units.
    void layoutFits() {
        QFETCH(double, fontFactor);
        const QFont standard = QApplication::font();
        QFont larger = standard;
        larger.setPointSizeF(standard.pointSizeF() * fontFactor);
        QApplication::setFont(larger);
        // The window from init() was laid out for the standard font, so it is replaced by one
        // created while the larger font is in force.
        destroyMainWindow();
        window = createMainWindow();
        // The font belongs to the whole application. It is put back before the first check,
        // because a failed check leaves the function and would hand the larger font on to the
        // tests after it.
        QApplication::setFont(standard);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const MainDialog& d = mainDialog;
        qInfo("scale %s, font %.1f pt: window %dx%d", qgetenv("QT_SCALE_FACTOR").constData(),
              larger.pointSizeF(), window->width(), window->height());

        const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* child : children)
            QVERIFY2(window->rect().contains(child->geometry()), qPrintable(nameOf(child)));
        const QList<QLabel*> labels = window->findChildren<QLabel*>();
        for (const QLabel* label : labels) {
            // The rectangle the text needs under the label's own alignment; where the text is too
            // large it reaches past the label's contents and the check fails.
            const QRect text = label->fontMetrics().boundingRect(
                label->contentsRect(), int(label->alignment()), label->text());
            QVERIFY2(label->contentsRect().contains(text), qPrintable(nameOf(label)));
            // As drawn at the screen's scale: as much ink as when it has room to spare.
            auto* shown = const_cast<QLabel*>(label);
            // Metrics can miss strokes that reach over their box, so the label is also drawn
            // twice, once as it is and once with 8 more units on every side. If the larger picture
            // has more ink, part of the text was cut off in the smaller.
            const int ink = inkOf(shown->grab().toImage());
            const QRect was = shown->geometry();
            shown->setGeometry(was.adjusted(-8, -8, 8, 8));
            const int inkWithRoom = inkOf(shown->grab().toImage());
            // The label gets its true size back before the overlap check below, which would
            // otherwise find the enlarged label over its neighbours.
            shown->setGeometry(was);
            QVERIFY2(ink == inkWithRoom, qPrintable(QString("cut: %1 (%2 of %3 pixels)")
                                                        .arg(nameOf(label))
                                                        .arg(ink)
                                                        .arg(inkWithRoom)));
            for (const QLabel* other : labels)
                if (other != label)
                    QVERIFY2(!label->geometry().intersects(other->geometry()),
                             qPrintable(nameOf(label) + " over " + nameOf(other)));
        }
        QList<QPushButton*> buttons(std::begin(d.octaveButtons), std::end(d.octaveButtons));
        buttons << QList<QPushButton*>(std::begin(d.noteButtons), std::end(d.noteButtons))
                << d.reset;
        for (QPushButton* button : buttons) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // The style says how much of a button is left for text inside its frame. The text is
            // centred in that room, so one that is too wide sticks out on both sides.
            const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents,
                                                               &option, button);
            const QRect text = button->fontMetrics().boundingRect(room, Qt::AlignCenter,
                                                                  button->text());
            QVERIFY2(room.contains(text), qPrintable(QString("%1: text %2x%3 in %4x%5")
                                                         .arg(button->text())
                                                         .arg(text.width())
                                                         .arg(text.height())
                                                         .arg(room.width())
                                                         .arg(room.height())));
        }
        for (QComboBox* list : {d.tuning, d.temperament, d.key, d.voice}) {
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.editable = false;
            option.frame = true;
            const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, list);
            int widest = 0;
            // All items are measured, not just the current one, since the user can choose any of
            // them and the box must show it whole.
            for (int i = 0; i < list->count(); ++i)
                widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->itemText(i)));
            QVERIFY2(
                field.width() >= widest,
                qPrintable(
                    QString("%1: field %2 < %3").arg(nameOf(list)).arg(field.width()).arg(widest)));
            QVERIFY(field.height() >= list->fontMetrics().height());
        }
        // The readout's longest text (a sharp, four digits and a deviation) fits beside the A4
        // row.
        const QString longest = QString::fromUtf8("C#6 1109.99 Hz \u221222.2 cents");
        // The loop over the labels measured the text shown now. This one measures the longest from
        // the readout's left edge, so it may be wider than the label at present but must end
        // inside the window.
        QVERIFY2(d.readout->geometry().left() +
                         d.readout->fontMetrics().horizontalAdvance(longest) <=
                     window->width(),
                 qPrintable(QString("readout from %1, %2 wide in a window %3 wide")
                                .arg(d.readout->geometry().left())
                                .arg(d.readout->fontMetrics().horizontalAdvance(longest))
                                .arg(window->width())));

        // Proportions: each button's centre where the template has it, relative to the window.
        auto expectAt = [this](QWidget* w, const DialogControl& c) {
            // Pixels become dialog units by the window's own size, which makes the test
            // independent of font and scale. If 600 pixels stood for 300 units, a centre at 150
            // would be 75. The tolerance of 1.5 units takes up rounding to whole pixels.
            const QPointF centre = QRectF(w->geometry()).center();
            const double x = centre.x() / window->width() * DIALOG_WIDTH_DLU;
            const double y = centre.y() / window->height() * DIALOG_HEIGHT_DLU;
            QVERIFY2(std::fabs(x - (c.x + c.width / 2.0)) < 1.5 &&
                         std::fabs(y - (c.y + c.height / 2.0)) < 1.5,
                     qPrintable(QString("%1 at %2,%3 dialog units").arg(nameOf(w)).arg(x).arg(y)));
        };
        // Relies on consecutive identifiers in resource.h: IDC_OCTAVE_2 to IDC_OCTAVE_6 are 500 to
        // 504, and the notes below run from 510 to 521 in the order of the buttons.
        for (int i = 0; i < OCTAVE_BUTTON_COUNT; ++i)
            expectAt(d.octaveButtons[i], dialogControl(IDC_OCTAVE_2 + i));
        for (int i = 0; i < NOTE_BUTTON_COUNT; ++i)
            expectAt(d.noteButtons[i], dialogControl(IDC_NOTE_C + i));
        expectAt(d.reset, dialogControl(IDC_RESET));
        expectAt(d.amplitude, dialogControl(IDC_AMPLITUDE));
        // The lists take the buttons' height: their centres lie a dialog unit lower. A list
        // begins where the template has it, or just after its caption where the caption grew
        // for its text; a list widened for its items pushes the rest of its row.
        auto expectFrom = [this, &d](QWidget* w, const DialogControl& c) {
            // For the tuning list the label stays null, so its start is taken from the template
            // alone; the other lists may begin later, after a caption that grew.
            const QLabel* label = nullptr;
            for (QLabel* l : window->findChildren<QLabel*>())
                if (l->buddy() == w && w != d.tuning) label = l;
            // QRect::right() is the last pixel inside, hence the 1, and two dialog units of gap
            // follow. If 600 pixels stood for 300 units, a list at unit 50 would start at 100; a
            // caption ending at pixel 111 moves that to 111 + 1 + 4 = 116.
            const int left = std::max(
                int(std::lround(c.x * double(window->width()) / DIALOG_WIDTH_DLU)),
                label ? label->geometry().right() + 1 + 2 * window->width() / DIALOG_WIDTH_DLU : 0);
            // The distance from the expected start is turned into units and added to the
            // template's x, so the comparison below reads like the one for the buttons.
            const double x = (w->x() - left) * double(DIALOG_WIDTH_DLU) / window->width() + c.x;
            const double y = QRectF(w->geometry()).center().y() / window->height() *
                             DIALOG_HEIGHT_DLU;
            QVERIFY2(
                std::fabs(x - c.x) < 1.5 && std::fabs(y - (c.y + c.height / 2.0)) < 1.5,
                qPrintable(QString("%1 from %2,%3 dialog units").arg(nameOf(w)).arg(x).arg(y)));
        };
        for (auto [list, id] : {std::pair{d.tuning, IDC_A4_TUNING},
                                {d.temperament, IDC_TEMPERAMENT},
                                {d.voice, IDC_VOICE}}) {
            DialogControl field = dialogControl(id);
            // The expected centre is worked out from the height of Reset instead of the list's own
            // height in the template, because the lists are drawn as high as the buttons.
            field.height = dialogControl(IDC_RESET).height;
            expectFrom(list, field);
        }
        // The A4 row and the rows of the lists: no control over another.
        QList<QWidget*> rows = {d.tuning, d.reset, d.readout, d.temperament, d.key, d.voice};
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->buddy() && label->buddy() != d.tuning) rows << label;
        // The comparison of the two pointers takes every pair once and keeps a control from being
        // compared with itself.
        for (QWidget* one : rows)
            for (QWidget* other : rows)
                if (one < other)
                    QVERIFY2(!one->geometry().intersects(other->geometry()),
                             qPrintable(nameOf(one) + " over " + nameOf(other)));
    }

    // In a light and a dark colour scheme every text stands out from its ground (contrast
    // ratio at least 4.5, as for body text on the web) and the pressed octave and note stand
    // out from the others.
    void colourSchemes_data() {
        QTest::addColumn<bool>("dark");
        // clang-format off
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
        // clang-format on
    }

    // The window is created anew under the scheme, photographed once, and judged by the pixels of
    // that picture rather than by palette entries, so colours that the style mixes itself are
    // covered.
    void colourSchemes() {
        QFETCH(bool, dark);
        const QPalette standard = QApplication::palette();
        if (dark) QApplication::setPalette(darkPalette());
        destroyMainWindow();
        window = createMainWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Everything below works on this picture, so the standard palette can return straight
        // after it, before the contrast checks that may leave the function.
        const QImage shot = window->grab().toImage();
        QApplication::setPalette(standard);
        const MainDialog& d = mainDialog;
        QList<QWidget*> texts;
        for (QLabel* label : window->findChildren<QLabel*>()) texts << label;
        for (QWidget* b : d.octaveButtons) texts << b;
        for (QWidget* b : d.noteButtons) texts << b;
        texts << d.reset << d.tuning << d.temperament << d.key << d.voice;
        // The rectangle is drawn in by 3 on each side, or a frame line could pass for the text.
        // The search starts at 1, the contrast of a colour with itself, so a control whose text
        // cannot be seen ends at 1 and fails.
        for (QWidget* w : texts) {
            // Inside the frame: the commonest colour is the ground, the farthest from it the text.
            const QRect inner = w->geometry().adjusted(3, 3, -3, -3);
            const QColor ground = commonestColour(shot, inner);
            double best = 1;
            forEachPixel(shot, inner,
                         [&](QColor c) { best = std::max(best, contrast(c, ground)); });
            QVERIFY2(best >= 4.5, qPrintable(QString("%1: contrast %2").arg(nameOf(w)).arg(best)));
        }
        // Octave 5, index 3, is pressed at the start and octave 4 beside it is not. Their grounds
        // have to differ, but as areas they need far less contrast than text does.
        const QColor pressed = commonestColour(
            shot, d.octaveButtons[3]->geometry().adjusted(3, 3, -3, -3));
        const QColor plain = commonestColour(shot,
                                             d.octaveButtons[2]->geometry().adjusted(3, 3, -3, -3));
        qInfo("pressed %s, not pressed %s: contrast %.2f", qPrintable(pressed.name()),
              qPrintable(plain.name()), contrast(pressed, plain));
        QVERIFY2(contrast(pressed, plain) >= 1.15,
                 qPrintable(pressed.name() + " vs " + plain.name()));
        // The pressed note must have the very colour of the pressed octave, so that both rows show
        // their choice in the same way.
        QCOMPARE(commonestColour(shot, d.noteButtons[0]->geometry().adjusted(3, 3, -3, -3)),
                 pressed);
    }

    // Every Tab changes pixels at the control that gained the focus and at the one that lost
    // it: the focus can be seen once the keyboard has been used.
    void focusVisible() {
        // Twenty Tabs from the slider pass the seventeen octave and note buttons, the tuning list
        // and Reset, and end on the temperament list. Each picture is compared with the one just
        // before, so a difference comes from a single Tab.
        QImage before = window->grab().toImage();
        for (int i = 0; i < 20; ++i) {
            QWidget* from = QApplication::focusWidget();
            typeKey(Qt::Key_Tab);
            QWidget* to = QApplication::focusWidget();
            const QImage after = window->grab().toImage();
            const QStringList changed = changedControls(before, after);
            const QString where = from->objectName() + " -> " + to->objectName() + ": " +
                                  changed.join(" ");
            QVERIFY2(changed.contains(to->objectName()), qPrintable(where));
            // Before the first Tab the keyboard had not been used: no mark to take away.
            if (i > 0) QVERIFY2(changed.contains(from->objectName()), qPrintable(where));
            // The picture after this Tab is the starting point for the next one.
            before = after;
        }
    }

private:
    // The names of the window's controls whose pixels differ between two grabs, in tab order;
    // "window" for a change outside every control.
    QStringList changedControls(const QImage& a, const QImage& b) const {
        // Compares two pictures pixel by pixel and puts each differing pixel down to a control.
        // Both must have the same size, as the loops run over the first one's. A name is added
        // once, when the scan first meets it.
        QStringList names;
        const qreal ratio = a.devicePixelRatio();
        const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                if (a.pixel(x, y) == b.pixel(x, y)) continue;
                // Widgets are placed in logical units and the picture in device pixels: at a ratio
                // of 1.5, pixel 150 belongs to position 100.
                const QPoint at(int(x / ratio), int(y / ratio));
                QString name = "window";
                // A control before a caption that overlaps it (the slider's tick captions).
                for (QWidget* child : children) {
                    // A child that can take the focus ends the search. A caption is just
                    // remembered, so a focusable control at the same place still replaces it,
                    // whichever of the two comes first in the list.
                    if (!child->geometry().contains(at)) continue;
                    name = nameOf(child);
                    if (child->focusPolicy() != Qt::NoFocus) break;
                }
                if (!names.contains(name)) names << name;
            }
        }
        return names;
    }

    // A dark scheme as a desktop's dark theme hands it to Qt.
    static QPalette darkPalette() {
        QPalette p;
        const QColor window(0x35, 0x35, 0x35), base(0x23, 0x23, 0x23), text(0xee, 0xee, 0xee);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::AlternateBase, window);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, window);
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::BrightText, Qt::red);
        p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
        p.setColor(QPalette::HighlightedText, Qt::white);
        // The shades for edges are derived from the window's grey: 150 makes it half as bright
        // again, from 53 to about 79, and darker(200) halves it to about 26.
        p.setColor(QPalette::Light, window.lighter(150));
        p.setColor(QPalette::Midlight, window.lighter(125));
        p.setColor(QPalette::Mid, window.darker(150));
        p.setColor(QPalette::Dark, window.darker(200));
        p.setColor(QPalette::Shadow, Qt::black);
        return p;
    }

    // Relative luminance as the web's contrast rule defines it: each channel is first made linear,
    // then weighted by how bright the eye finds it. The weights add up to 1, so black gives 0 and
    // white 1.
    static double luminance(QColor c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    }

    // Runs from 1 for equal colours to 1.05 / 0.05 = 21 for black and white, in either order of
    // the arguments. The 0.05 also keeps black from dividing by zero. The dark palette's text on
    // its window colour comes to about 10.6.
    static double contrast(QColor a, QColor b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    // Takes a rectangle in the window's logical units and visits the device pixels it covers.
    // QRect's right and bottom are the last pixels inside, so the loops include them: at a ratio
    // of 1.5, columns 10 to 29 become 15 to 43. The rectangle must lie within the picture.
    template <typename F>
    static void forEachPixel(const QImage& image, const QRect& logical, F f) {
        const qreal r = image.devicePixelRatio();
        const QRect area(QPoint(int(logical.left() * r), int(logical.top() * r)),
                         QPoint(int(logical.right() * r), int(logical.bottom() * r)));
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) f(image.pixelColor(x, y));
    }

    // Counts every colour in the rectangle and returns the most frequent. In a control with a
    // short text that is its ground, as letters cover less area. For colours with equal counts the
    // hash's order decides; an empty rectangle gives black.
    static QColor commonestColour(const QImage& image, const QRect& logical) {
        QHash<QRgb, int> counts;
        forEachPixel(image, logical, [&](QColor c) { ++counts[c.rgb()]; });
        QRgb best = 0;
        int most = -1;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                best = it.key();
            }
        return QColor(best);
    }

    // Pixels that differ from the top-left one, the background.
    static int inkOf(const QImage& image) {
        // The count relies on the corner pixel being free of text. Softened edges of letters count
        // as ink too, which makes the comparison of two drawings sensitive to small cuts.
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != image.pixel(0, 0);
        return count;
    }

    // A name for failure messages and for changedControls(). Controls answer with their object
    // name; a caption without one is told by its text, such as "label Key:", and any other widget
    // by its class.
    static QString nameOf(const QWidget* w) {
        if (!w->objectName().isEmpty()) return w->objectName();
        const auto* label = qobject_cast<const QLabel*>(w);
        return label ? "label " + label->text() : w->metaObject()->className();
    }

    // Set by init() and replaced by the tests that build the window again. The window is taken
    // down through destroyMainWindow(), not through this pointer.
    MainWindow* window = nullptr;
};

// Supplies main() with the application object that widgets need. The include after it brings in
// the code that moc generates for the Q_OBJECT class above, which has to be compiled here because
// the class is declared in this source and not in a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
