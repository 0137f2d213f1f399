#include "main_window.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "dialog_controls.h"
#include "quellet_identity.h"
#include "tone_selection.h"
#include "tone_state.h"

MainDialog mainDialog;

namespace {

// What a screen reader says for them: a speech synthesiser reads "C#" as "C number sign".
const char* const NOTE_SPOKEN[NOTE_BUTTON_COUNT] = {
    "C", "C sharp", "D", "D sharp", "E", "F", "F sharp", "G", "G sharp", "A", "A sharp", "B"};

// The captions under the slider, each with the value of its tick. They sit under the ticks
// the style draws, at the template's height.
struct TickCaption {
    const char* text;
    int value;
};
const TickCaption TICK_CAPTIONS[TICK_CAPTION_COUNT] = {
    {"0%", 0}, {"25%", 25}, {"50%", 50}, {"75%", 75}, {"100%", 100}};

// Dialog units as Windows derives them from the dialog font: a horizontal unit is a quarter
// of the average character width, a vertical unit an eighth of the character height.
struct DialogUnits {
    int baseX;
    int baseY;
};

DialogUnits dialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, metrics.height()};
}

int mulDiv(int value, int numerator, int denominator) {
    return (value * numerator + denominator / 2) / denominator;
}

// Maps the edges, not the size, so that controls side by side in dialog units stay so.
QRect dialogRect(const DialogUnits& u, int x, int y, int width, int height) {
    const int left = mulDiv(x, u.baseX, 4);
    const int top = mulDiv(y, u.baseY, 8);
    return QRect(left, top, mulDiv(x + width, u.baseX, 4) - left,
                 mulDiv(y + height, u.baseY, 8) - top);
}

QRect dialogRect(const DialogUnits& u, const DialogControl& c) {
    return dialogRect(u, c.x, c.y, c.width, c.height);
}

QString textOf(const DialogControl& c) {
    return QString::fromUtf8(c.text.data(), qsizetype(c.text.size()));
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

// The octave and note buttons show the selection by their checked look, which only the
// program sets. Qt toggles a checkable button on every activation (mouse, Space, Enter, the
// accessibility toggle action) before the command runs; the command then re-applies the row.
QPushButton* addSelectionButton(QWidget* parent, const DialogUnits& u, const QString& name,
                                const DialogControl& c, SelectionEffect (*command)(int),
                                int index) {
    QPushButton* button = placeButton(new SelectionButton(textOf(c), parent), u, name, c);
    button->setCheckable(true);
    QObject::connect(button, &QAbstractButton::toggled, [command, index] {
        if (!mainDialog.highlighting) applySelectionEffect(command(index));
    });
    return button;
}

void highlightRow(QPushButton* const* row, int count, uint8_t index) {
    const bool outer = mainDialog.highlighting;
    mainDialog.highlighting = true;
    // Each change of the checked state reaches screen readers as a state change.
    for (int i = 0; i < count; ++i) row[i]->setChecked(i == index);
    mainDialog.highlighting = outer;
}

// The style's own focus frame on every control once the keyboard has been used, as the Windows
// dialog draws its focus rectangle. Fusion, Qt's style on a bare desktop, marks a focused
// slider only by a faint outline of its groove, and a push button only by the outline of the
// default button it becomes.
class FocusCueStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element == CE_PushButton) drawFocusCue(SE_PushButtonFocusRect, option, painter, widget);
    }

    // The pressed octave and note: their ground a fifth of the way towards the text colour,
    // so that they stand out in a dark scheme too (Fusion darkens a pressed button by a tenth,
    // which a dark ground hardly shows).
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_PanelButtonCommand && (option->state & State_On)) {
            QStyleOption pressed(*option);
            const QColor ground = option->palette.color(QPalette::Button);
            const QColor text = option->palette.color(QPalette::ButtonText);
            pressed.palette.setColor(QPalette::Button,
                                     QColor::fromRgbF(ground.redF() * 0.8f + text.redF() * 0.2f,
                                                      ground.greenF() * 0.8f + text.greenF() * 0.2f,
                                                      ground.blueF() * 0.8f + text.blueF() * 0.2f));
            QProxyStyle::drawPrimitive(element, &pressed, painter, widget);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        if (control == CC_Slider) drawFocusCue(SE_SliderFocusRect, option, painter, widget);
        if (control == CC_ComboBox) drawFocusCue(SE_ComboBoxFocusRect, option, painter, widget);
    }

private:
    void drawFocusCue(SubElement element, const QStyleOption* option, QPainter* painter,
                      const QWidget* widget) const {
        if (!(option->state & State_HasFocus) || !(option->state & State_KeyboardFocusChange))
            return;
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(*option);
        focus.rect = subElementRect(element, option, widget);
        if (!focus.rect.isValid()) focus.rect = option->rect.adjusted(2, 2, -2, -2);
        focus.backgroundColor = option->palette.color(QPalette::Button);
        drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
};

// The octave and note buttons as a screen reader should present them: buttons named by what
// they choose, the chosen one checked and pressed (Qt itself calls a checkable push button a
// check box; its AT-SPI bridge has no toggle-button role, a pressed push button is the
// nearest). Their press and toggle actions click them, as the keyboard does.
class SelectionButtonAccessible : public QAccessibleWidget {
public:
    explicit SelectionButtonAccessible(QPushButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return button()->accessibleName();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        state.pressed = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action == pressAction() || action == toggleAction()) {
            if (button()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
};

// The A4 list named by its caption, with the chosen item as its value and its text (on Linux
// Qt names a list by its current item and leaves the caption to a relation, which not every
// reader follows). The open list's items stay its child.
class TuningListAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TuningListAccessible(QComboBox* list) : QAccessibleWidget(list, QAccessible::ComboBox) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return list()->accessibleName();
        if (kind == QAccessible::Value) return list()->currentText();
        return QAccessibleWidget::text(kind);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(list()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == list()->view() ? 0 : -1;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& action) override {
        if (action == showMenuAction()) list()->showPopup();
        else QAccessibleWidget::doAction(action);
    }

    // The text is the chosen item, read-only.
    QString text(int start, int end) const override { return list()->currentText().mid(start, end - start); }
    int characterCount() const override { return int(list()->currentText().size()); }
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    QComboBox* list() const { return static_cast<QComboBox*>(widget()); }
};

// Asked for each class of an object's ancestry from its own upwards: the controls' own classes
// come first, before Qt's interfaces for the classes they derive from.
QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String("SelectionButton"))
        return new SelectionButtonAccessible(static_cast<SelectionButton*>(object));
    if (className == QLatin1String("TuningList"))
        return new TuningListAccessible(static_cast<TuningList*>(object));
    // The window is the program's dialog, named by its caption.
    if (className == QLatin1String("MainWindow"))
        return new QAccessibleWidget(static_cast<MainWindow*>(object), QAccessible::Dialog);
    return nullptr;
}

// Once per process: the accessibility factory, and Fusion with the focus frame.
void installDesktopSupport() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(accessibleFor);
    // Desktop styles such as Breeze draw a focus frame and a pressed look of their own.
    const QString style = QApplication::style()->name();
    if (style.compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0)
        QApplication::setStyle(new FocusCueStyle(style));
}

void addToGroup(DialogGroup& group, QWidget* member) {
    if (group.count < GROUP_MEMBERS_MAX) group.members[group.count++] = member;
    member->installEventFilter(mainDialog.window);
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
    const int clientWidth = mulDiv(DIALOG_WIDTH_DLU, u.baseX, 4);
    for (int i = 0; i < TICK_CAPTION_COUNT; ++i) {
        QLabel* label = mainDialog.tickCaptions[i];
        const int top = mulDiv(dialogCaption(TICK_CAPTIONS[i].text).y, u.baseY, 8);
        const int width = label->fontMetrics().horizontalAdvance(label->text()) + 2;
        const int tick = slider->x() + QStyle::sliderPositionFromValue(
                                           option.minimum, option.maximum, TICK_CAPTIONS[i].value,
                                           span) + handle / 2;
        const int left = std::clamp(tick - width / 2, 0, clientWidth - width);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(left, top, width, u.baseY);
    }
}

}  // namespace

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

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return moveFocusInGroup(static_cast<QWidget*>(watched), false);
    case Qt::Key_Right:
    case Qt::Key_Down:
        return moveFocusInGroup(static_cast<QWidget*>(watched), true);
    default:
        return false;
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Fade out before the window goes; the window stays up, unresponsive, for the wait.
    setAmplitude(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(CLOSE_FADE_MS));
    event->accept();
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

void TuningList::showPopup() {
    QComboBox::showPopup();
    onTuningNotification();
}

void TuningList::hidePopup() {
    QComboBox::hidePopup();
    // Read once the list has taken a choice made with Enter or a click, which Qt makes only
    // after closing it; read now, the old item would sound for a moment in between.
    QMetaObject::invokeMethod(this, [] { onTuningNotification(); }, Qt::QueuedConnection);
}

void TuningList::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && event->modifiers() == Qt::NoModifier) {
        QKeyEvent step(event->type(), key == Qt::Key_Left ? Qt::Key_Up : Qt::Key_Down,
                       Qt::NoModifier);
        QComboBox::keyPressEvent(&step);
        event->setAccepted(step.isAccepted());
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TuningList::focusInEvent(QFocusEvent* event) {
    QComboBox::focusInEvent(event);
    onTuningNotification();
}

void TuningList::focusOutEvent(QFocusEvent* event) {
    QComboBox::focusOutEvent(event);
    onTuningNotification();
}

MainWindow* createMainWindow() {
    MainDialog& d = mainDialog;
    d = MainDialog{};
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
    for (int i = 0; i < OCTAVE_BUTTON_COUNT; ++i) {
        const DialogControl& c = dialogControl(IDC_OCTAVE_2 + i);
        d.octaveButtons[i] = addSelectionButton(window, u, QStringLiteral("octave%1").arg(i), c,
                                                chooseOctave, i);
        d.octaveButtons[i]->setAccessibleName(QStringLiteral("Octave %1").arg(textOf(c)));
        addToGroup(d.groups[0], d.octaveButtons[i]);
    }

    QLabel* noteLabel = addStatic(window, u, dialogCaption("Note:"), true);
    noteLabel->setObjectName(QStringLiteral("noteLabel"));
    addToGroup(d.groups[1], noteLabel);
    for (int i = 0; i < NOTE_BUTTON_COUNT; ++i) {
        d.noteButtons[i] = addSelectionButton(window, u, QStringLiteral("note%1").arg(i),
                                              dialogControl(IDC_NOTE_C + i), chooseNote, i);
        d.noteButtons[i]->setAccessibleName(QString::fromUtf8(NOTE_SPOKEN[i]));
        addToGroup(d.groups[1], d.noteButtons[i]);
    }

    QLabel* tuningLabel = addStatic(window, u, dialogCaption("A4 tuning:"), true);
    tuningLabel->setObjectName(QStringLiteral("tuningLabel"));
    addToGroup(d.groups[2], tuningLabel);
    auto* tuning = new TuningList(window);
    d.tuning = tuning;
    tuning->setObjectName(QStringLiteral("tuning"));
    // The template's height is the closed list's text line; give it the buttons' height.
    DialogControl field = dialogControl(IDC_A4_TUNING);
    field.height = dialogControl(IDC_RESET).height;
    tuning->setGeometry(dialogRect(u, field));
    for (int n = 0; n < REFERENCE_ITEM_COUNT; ++n)
        tuning->addItem(QStringLiteral("%1Hz").arg(REFERENCE_PITCH_MIN + n));
    tuning->setCurrentIndex(REFERENCE_ITEM_DEFAULT);
    tuning->setMaxVisibleItems(30);
    tuningLabel->setBuddy(tuning);
    tuning->setAccessibleName(QStringLiteral("A4 tuning"));
    // The list takes the arrow keys itself; it is in the group for the caption and Reset.
    d.groups[2].members[d.groups[2].count++] = tuning;

    const DialogControl& reset = dialogControl(IDC_RESET);
    d.reset = placeButton(new QPushButton(textOf(reset), window), u, QStringLiteral("reset"), reset);
    addToGroup(d.groups[2], d.reset);
    // The focus chain is the order of creation, the template's: Tab from a caption that took
    // the focus goes on to the control after it, as on Windows.

    highlightOctaveButton(toneState.octaveIndex);
    highlightNoteButton(toneState.noteIndex);

    // Connected only now: setting up the controls is not a user action.
    QObject::connect(slider, &QSlider::valueChanged, [](int value) { onAmplitudePosition(value); });
    QObject::connect(tuning, &QComboBox::activated, [] { onTuningNotification(); });
    // Browsing the open list re-tunes at each item, as the Windows list's selection-change
    // notification does; closing it without a choice goes back to the list's item.
    QObject::connect(tuning, &QComboBox::highlighted, [](int item) {
        if (mainDialog.tuning->view()->isVisible())
            applySelectionEffect(chooseReferenceItem(item));
    });
    QObject::connect(d.reset, &QAbstractButton::clicked,
                     [] { applySelectionEffect(resetReferencePitch()); });

    window->setFixedSize(mulDiv(DIALOG_WIDTH_DLU, u.baseX, 4),
                         mulDiv(DIALOG_HEIGHT_DLU, u.baseY, 8));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    slider->setFocus();

    // From here the tone fades in.
    setAmplitude(START_AMPLITUDE_PERCENT);
    return window;
}

void destroyMainWindow() {
    MainWindow* window = mainDialog.window;
    mainDialog = MainDialog{};
    delete window;
}

void highlightOctaveButton(uint8_t index) {
    highlightRow(mainDialog.octaveButtons, OCTAVE_BUTTON_COUNT, index);
}

void highlightNoteButton(uint8_t index) {
    highlightRow(mainDialog.noteButtons, NOTE_BUTTON_COUNT, index);
}

void applySelectionEffect(const SelectionEffect& effect) {
    MainDialog& d = mainDialog;
    if (!d.window) return;
    if (effect.highlightOctave) highlightOctaveButton(toneState.octaveIndex);
    if (effect.highlightNote) highlightNoteButton(toneState.noteIndex);
    if (effect.selectDefaultPitch) d.tuning->setCurrentIndex(REFERENCE_ITEM_DEFAULT);
}

bool moveFocusInGroup(QWidget* from, bool forward) {
    for (const DialogGroup& group : mainDialog.groups) {
        for (int i = 0; i < group.count; ++i) {
            if (group.members[i] != from) continue;
            QWidget* to = group.members[(i + (forward ? 1 : group.count - 1)) % group.count];
            // A keyboard move: the focus mark shows, as after Tab.
            mainDialog.window->setAttribute(Qt::WA_KeyboardFocusChange);
            to->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void onTuningNotification() {
    if (!mainDialog.window) return;
    applySelectionEffect(chooseReferenceItem(mainDialog.tuning->currentIndex()));
}
