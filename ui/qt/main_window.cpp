#include "main_window.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "choice_lists.h"
#include "control_accessibility.h"
#include "controls.h"
#include "dialog_controls.h"
#include "dialog_units.h"
#include "focus_cue_style.h"
#include "quellet_identity.h"
#include "tone_selection.h"
#include "tone_state.h"

MainDialog mainDialog;

namespace {

// The captions under the slider, each with the value of its tick. They sit under the ticks
// the style draws, at the template's height.
struct TickCaption {
    const char* text;
    int value;
};
const TickCaption TICK_CAPTIONS[TICK_CAPTION_COUNT] = {
    {"0%", 0}, {"25%", 25}, {"50%", 50}, {"75%", 75}, {"100%", 100}};

QString textOf(const DialogControl& c) {
    return QString::fromUtf8(c.text.data(), qsizetype(c.text.size()));
}

QString spokenNameOf(int id) {
    const std::string_view name = spokenName(id);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QLabel* addStatic(QWidget* parent, const DialogUnits& u, const DialogControl& c,
                  bool beginsGroup = false) {
    QLabel* label = beginsGroup ? new GroupLabel(textOf(c), parent) : new QLabel(textOf(c), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The template's widths fit its own font; never cut a caption in a wider one.
    QRect rect = dialogRect(u, c);
    // A group's caption can take the focus: room for the focus frame around its text.
    const int frame = beginsGroup ? 2 : 0;
    rect.setWidth(std::max(rect.width(),
                           label->fontMetrics().horizontalAdvance(label->text()) + 1 + 2 * frame));
    rect.setHeight(std::max(rect.height(), label->fontMetrics().height() + 2 * frame));
    if (frame) label->setContentsMargins(frame, 0, frame, 0);
    label->setGeometry(rect);
    return label;
}

QPushButton* placeButton(QPushButton* button, const DialogUnits& u, const QString& name,
                         const DialogControl& c) {
    button->setObjectName(name);
    button->setGeometry(dialogRect(u, c));
    button->setAutoDefault(true);  // Enter on the focused button clicks it
    return button;
}

void say(const QString& text);

// The row's name for screen readers, from the dialog table.
QString groupNameOf(int id) {
    const std::string_view name = buttonGroup(id).name;
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// The octave and note buttons show the selection by their checked look, which only the
// program sets: an activation (mouse, Space, Enter, the accessibility toggle action) runs the
// command, and the command's effect checks the row's buttons.
QPushButton* addSelectionButton(QWidget* parent, SelectionRow* row, const DialogUnits& u, int id,
                                const QString& name, SelectionEffect (*command)(int), int index) {
    const DialogControl& c = dialogControl(id);
    auto* button = new SelectionButton(textOf(c), parent, row);
    placeButton(button, u, name, c);
    button->setAccessibleName(spokenNameOf(id));
    QObject::connect(button, &QAbstractButton::clicked,
                     [command, index] { showSelectionEffect(command(index)); });
    // Orca speaks a radio button's new state after Space only; after Enter it is said here.
    QObject::connect(button, &SelectionButton::clickedByEnter, [button] {
        say(button->isChecked() ? QStringLiteral("selected") : QStringLiteral("not selected"));
    });
    return button;
}

// Each change of the checked state reaches screen readers as a state change: the chosen
// button first, then the one it replaces, as a click that checked it would have them.
void highlightRow(QPushButton* const* row, int count, int index) {
    row[index]->setChecked(true);
    for (int i = 0; i < count; ++i)
        if (i != index) row[i]->setChecked(false);
}

// What the window says after the event at hand, as one message: a reader takes a second
// message that comes as quickly for the first one again. The readout, when it changed, last.
struct PendingSpeech {
    QString said;
    bool readout = false;
    bool queued = false;
};
PendingSpeech pendingSpeech;

void flushSpeech() {
    QString message = pendingSpeech.said;
    if (pendingSpeech.readout && mainDialog.readout) {
        if (!message.isEmpty()) message += QStringLiteral(", ");
        message += mainDialog.readout->accessibleName();
    }
    pendingSpeech = PendingSpeech{};
    if (!message.isEmpty()) announce(message);
}

void queueSpeech() {
    if (pendingSpeech.queued || !mainDialog.window) return;
    pendingSpeech.queued = true;
    QMetaObject::invokeMethod(mainDialog.window, flushSpeech, Qt::QueuedConnection);
}

void say(const QString& text) {
    if (!pendingSpeech.said.isEmpty()) pendingSpeech.said += QStringLiteral(", ");
    pendingSpeech.said += text;
    queueSpeech();
}

// The readout as it stands; true when its text changed.
bool updateReadout() {
    const PitchReadout readout = pitchReadout();
    const QString shown = QString::fromUtf8(readout.shown);
    if (mainDialog.readout->text() == shown) return false;
    mainDialog.readout->setText(shown);
    mainDialog.readout->setAccessibleName(QString::fromUtf8(readout.spoken));
    return true;
}

// Once per process: the accessibility factory, and Fusion with the focus frame.
void installDesktopSupport() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    installControlAccessibility();
    installFocusCueStyle();
}

void addToGroup(ArrowKeyGroup& group, QWidget* member) {
    addToArrowKeyGroup(group, member, mainDialog.window);
}

// Centres the tick captions under the ticks the style actually draws.
void placeTickCaptions(const DialogUnits& u) {
    QSlider* slider = mainDialog.amplitude;
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.tickPosition = slider->tickPosition();
    option.tickInterval = slider->tickInterval();
    QStyle* style = slider->style();
    const int handle = style->pixelMetric(QStyle::PM_SliderLength, &option, slider);
    const int span = style->pixelMetric(QStyle::PM_SliderSpaceAvailable, &option, slider);
    const int clientWidth = dialogX(u, DIALOG_WIDTH_DLU);
    for (int i = 0; i < TICK_CAPTION_COUNT; ++i) {
        QLabel* label = mainDialog.tickCaptions[i];
        const int top = dialogY(u, dialogCaption(TICK_CAPTIONS[i].text).y);
        const int width = label->fontMetrics().horizontalAdvance(label->text()) + 2;
        const int tick = slider->x() +
                         QStyle::sliderPositionFromValue(option.minimum, option.maximum,
                                                         TICK_CAPTIONS[i].value, span) +
                         handle / 2;
        const int left = std::clamp(tick - width / 2, 0, clientWidth - width);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(left, top, width, u.baseY);
    }
}

}  // namespace

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (onArrowKey(mainDialog.groups, GROUP_COUNT, watched, event)) return true;
    return QWidget::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Fade out before the window goes; the window stays up, unresponsive, for the wait.
    fadeOutAtClose();
    std::this_thread::sleep_for(std::chrono::milliseconds(CLOSE_FADE_MS));
    event->accept();
}

MainWindow* createMainWindow() {
    MainDialog& d = mainDialog;
    d = MainDialog{};
    pendingSpeech = PendingSpeech{};
    installDesktopSupport();
    auto* window = new (std::nothrow) MainWindow;
    if (!window) return nullptr;
    d.window = window;
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QString::fromUtf8(QUELLET_CAPTION));
    const DialogUnits u = dialogUnits(window->font());

    // Controls in template order, which is also the tab order.
    QLabel* amplitudeLabel = addStatic(window, u, dialogCaption("Amplitude:"));
    auto* slider = new AmplitudeSlider(window);
    d.amplitude = slider;
    slider->setObjectName(QStringLiteral("amplitude"));
    slider->setGeometry(dialogRect(u, dialogControl(IDC_AMPLITUDE)));
    slider->setRange(0, 100);
    slider->setValue(START_AMPLITUDE_PERCENT);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(25);
    slider->setSingleStep(1);
    slider->setPageStep(AMPLITUDE_PAGE_STEP);
    amplitudeLabel->setBuddy(slider);
    slider->setAccessibleName(QStringLiteral("Amplitude"));
    slider->setAccessibleDescription(QStringLiteral("Percent of full scale"));
    for (int i = 0; i < TICK_CAPTION_COUNT; ++i)
        d.tickCaptions[i] = addStatic(window, u, dialogCaption(TICK_CAPTIONS[i].text));
    placeTickCaptions(u);

    QLabel* octaveLabel = addStatic(window, u, dialogCaption("Octave:"), true);
    octaveLabel->setObjectName(QStringLiteral("octaveLabel"));
    addToGroup(d.groups[0], octaveLabel);
    auto* octaveRow = new SelectionRow(groupNameOf(IDC_OCTAVE_2), window);
    for (int i = 0; i < OCTAVE_BUTTON_COUNT; ++i) {
        d.octaveButtons[i] = addSelectionButton(window, octaveRow, u, IDC_OCTAVE_2 + i,
                                                QStringLiteral("octave%1").arg(i), chooseOctave, i);
        addToGroup(d.groups[0], d.octaveButtons[i]);
    }

    QLabel* noteLabel = addStatic(window, u, dialogCaption("Note:"), true);
    noteLabel->setObjectName(QStringLiteral("noteLabel"));
    addToGroup(d.groups[1], noteLabel);
    auto* noteRow = new SelectionRow(groupNameOf(IDC_NOTE_C), window);
    for (int i = 0; i < NOTE_BUTTON_COUNT; ++i) {
        d.noteButtons[i] = addSelectionButton(window, noteRow, u, IDC_NOTE_C + i,
                                              QStringLiteral("note%1").arg(i), chooseNote, i);
        addToGroup(d.groups[1], d.noteButtons[i]);
    }

    QLabel* tuningLabel = addStatic(window, u, dialogCaption("A4 tuning:"), true);
    tuningLabel->setObjectName(QStringLiteral("tuningLabel"));
    addToGroup(d.groups[2], tuningLabel);
    ChoiceList* tuning = addList(window, u, IDC_A4_TUNING, QStringLiteral("tuning"), tuningLabel);
    d.tuning = tuning;
    for (int n = 0; n < REFERENCE_ITEM_COUNT; ++n)
        tuning->addItem(QStringLiteral("%1Hz").arg(REFERENCE_PITCH_MIN + n));
    tuning->setCurrentIndex(REFERENCE_ITEM_DEFAULT);
    tuning->setMaxVisibleItems(30);
    // The list takes the arrow keys itself; it is in the group for the caption and Reset.
    addToArrowKeyGroup(d.groups[2], tuning, nullptr);

    const DialogControl& reset = dialogControl(IDC_RESET);
    d.reset = placeButton(new QPushButton(textOf(reset), window), u, QStringLiteral("reset"),
                          reset);
    addToGroup(d.groups[2], d.reset);
    auto* readout = new ReadoutLabel(window);
    d.readout = readout;
    readout->setObjectName(QStringLiteral("readout"));
    readout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Its text grows with the pitch: room up to the window's edge.
    QRect readoutRect = dialogRect(u, dialogControl(IDC_READOUT));
    readoutRect.setRight(dialogX(u, DIALOG_WIDTH_DLU) - 1);
    readoutRect.setHeight(std::max(readoutRect.height(), readout->fontMetrics().height()));
    readout->setGeometry(readoutRect);

    // The lists' captions begin no group of their own: the lists take the arrow keys.
    QLabel* temperamentLabel = addStatic(window, u, dialogCaption("Temperament:"));
    ChoiceList* temperament = addList(window, u, IDC_TEMPERAMENT, QStringLiteral("temperament"),
                                      temperamentLabel);
    d.temperament = temperament;
    addItems(temperament, temperamentItemText, TEMPERAMENT_ITEM_COUNT);
    QLabel* keyLabel = addStatic(window, u, dialogCaption("Key:"));
    ChoiceList* key = addList(window, u, IDC_KEY, QStringLiteral("key"), keyLabel);
    d.key = key;
    addItems(key, keyItemText, KEY_ITEM_COUNT);
    key->setMaxVisibleItems(KEY_ITEM_COUNT);
    key->setAccessibleDescription(
        QStringLiteral("The note the temperament is built on; no effect with Equal"));
    keepRowClear(u, {temperamentLabel, temperament, keyLabel, key});
    QLabel* voiceLabel = addStatic(window, u, dialogCaption("Sound:"));
    ChoiceList* voice = addList(window, u, IDC_VOICE, QStringLiteral("voice"), voiceLabel);
    d.voice = voice;
    addItems(voice, voiceItemText, VOICE_ITEM_COUNT);
    keepRowClear(u, {voiceLabel, voice});
    // The focus chain is the order of creation, the template's: Tab from a caption that took
    // the focus goes on to the control after it, as on Windows.

    // The readout first: at start it is shown, not said.
    updateReadout();
    showSelectionEffect(currentSelection());
    addStatusLine(window);

    // Connected only now: setting up the controls is not a user action.
    QObject::connect(slider, &QSlider::valueChanged, [](int value) {
        onAmplitudePosition(value);
        // A reader says the bare number; the unit is said here.
        if (mainDialog.amplitude->hasFocus()) announce(QStringLiteral("%1%").arg(value));
    });
    connectList(tuning, chooseReferenceItem);
    connectList(temperament, chooseTemperamentItem);
    connectList(key, chooseKeyItem);
    connectList(voice, chooseVoiceItem);
    QObject::connect(d.reset, &QAbstractButton::clicked, [] {
        // What Reset changed is in the list, away from the focus.
        const SelectionEffect effect = resetReferencePitch();
        QComboBox* list = mainDialog.tuning;
        showSelectionEffect(effect, list->accessibleName() + QLatin1Char(' ') +
                                        list->itemText(effect.referenceItem));
    });

    window->setFixedSize(dialogX(u, DIALOG_WIDTH_DLU), dialogY(u, DIALOG_HEIGHT_DLU));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    slider->setFocus();

    fadeInAtStart();
    return window;
}

void destroyMainWindow() {
    MainWindow* window = mainDialog.window;
    mainDialog = MainDialog{};
    delete window;
}

void showSelectionEffect(const SelectionEffect& effect, const QString& saidFirst) {
    MainDialog& d = mainDialog;
    if (!d.window) return;
    if (effect.octaveButton >= 0)
        highlightRow(d.octaveButtons, OCTAVE_BUTTON_COUNT, effect.octaveButton);
    if (effect.noteButton >= 0) highlightRow(d.noteButtons, NOTE_BUTTON_COUNT, effect.noteButton);
    if (effect.referenceItem >= 0) d.tuning->setCurrentIndex(effect.referenceItem);
    if (effect.temperamentItem >= 0) d.temperament->setCurrentIndex(effect.temperamentItem);
    if (effect.keyItem >= 0) d.key->setCurrentIndex(effect.keyItem);
    if (effect.voiceItem >= 0) d.voice->setCurrentIndex(effect.voiceItem);
    // The control's own speech (a list's item, a button's state) comes first, the pitch it
    // led to after it; the command itself is said by the control, so the status says the
    // pitch alone.
    if (!saidFirst.isEmpty()) say(saidFirst);
    if (updateReadout()) {
        pendingSpeech.readout = true;
        queueSpeech();
    }
}
