#include "control_accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>

#include "controls.h"

namespace {

// The octave and note buttons as a screen reader should present them: radio buttons named by
// what they choose, in the group of their row, the chosen one checked (Qt itself calls a
// checkable push button a check box). Their press and toggle actions click them, as the
// keyboard does.
class SelectionButtonAccessible : public QAccessibleWidget {
public:
    explicit SelectionButtonAccessible(SelectionButton* button)
        : QAccessibleWidget(button, QAccessible::RadioButton) {}

    QAccessibleInterface* parent() const override {
        if (SelectionRow* row = button()->row()) return QAccessible::queryAccessibleInterface(row);
        return QAccessibleWidget::parent();
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return button()->accessibleName();
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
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
    SelectionButton* button() const { return static_cast<SelectionButton*>(widget()); }
};

// The buttons of a row, in the window's order of its children (the template's).
QList<SelectionButton*> rowMembers(const SelectionRow* row) {
    QList<SelectionButton*> members;
    if (!row->parent()) return members;
    for (QObject* child : row->parent()->children()) {
        auto* button = qobject_cast<SelectionButton*>(child);
        if (button && button->row() == row) members << button;
    }
    return members;
}

// A row of octave or note buttons: a group named by the row, the window its parent, its
// buttons its children, its extent theirs.
class SelectionRowAccessible : public QAccessibleObject {
public:
    explicit SelectionRowAccessible(SelectionRow* row) : QAccessibleObject(row) {}

    QWindow* window() const override {
        QAccessibleInterface* dialog = parent();
        return dialog ? dialog->window() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(row()->parent());
    }
    int childCount() const override { return int(rowMembers(row()).size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<SelectionButton*> members = rowMembers(row());
        if (index < 0 || index >= members.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(members[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        return int(rowMembers(row()).indexOf(qobject_cast<SelectionButton*>(child->object())));
    }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? row()->objectName() : QString();
    }
    QRect rect() const override {
        QRect extent;
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* button = child(i)) extent |= button->rect();
        return extent;
    }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override {
        QAccessible::State state;
        QAccessibleInterface* dialog = parent();
        if (!dialog || dialog->state().invisible) state.invisible = true;
        return state;
    }

private:
    SelectionRow* row() const { return static_cast<SelectionRow*>(object()); }
};

// The window is the program's dialog, named by its caption. Its children are its controls, Qt's
// own list, except that each row of buttons stands there as one group in the place of its
// first button.
class MainWindowAccessible : public QAccessibleWidget {
public:
    explicit MainWindowAccessible(QWidget* window)
        : QAccessibleWidget(window, QAccessible::Dialog) {}

    int childCount() const override { return int(shownChildren().size()); }
    QAccessibleInterface* child(int index) const override { return shownChildren().value(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child ? int(shownChildren().indexOf(const_cast<QAccessibleInterface*>(child))) : -1;
    }

private:
    QList<QAccessibleInterface*> shownChildren() const {
        QList<QAccessibleInterface*> shown;
        for (int i = 0; i < QAccessibleWidget::childCount(); ++i) {
            QAccessibleInterface* control = QAccessibleWidget::child(i);
            if (!control) continue;
            auto* button = qobject_cast<SelectionButton*>(control->object());
            if (button && button->row())
                control = QAccessible::queryAccessibleInterface(button->row());
            if (control && !shown.contains(control)) shown << control;
        }
        return shown;
    }
};

// A list named by its caption, with the chosen item as its value and its text (on Linux Qt
// names a list by its current item and leaves the caption to a relation, which not every
// reader follows). The open list's items stay its child.
class ChoiceListAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ChoiceListAccessible(QComboBox* list)
        : QAccessibleWidget(list, QAccessible::ComboBox) {}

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
        if (action == showMenuAction())
            list()->showPopup();
        else
            QAccessibleWidget::doAction(action);
    }

    // The text is the chosen item, read-only.
    QString text(int start, int end) const override {
        return list()->currentText().mid(start, end - start);
    }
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

// What the window's status line says, and its two objects.
struct StatusLine {
    QPointer<QObject> line;
    QPointer<QObject> message;
    QString text;
};
StatusLine statusLine;

// The status line: a status bar of the application's, outside the window's tree (Orca says
// the window's name before a message from inside it), holding the message.
class StatusLineAccessible : public QAccessibleObject {
public:
    explicit StatusLineAccessible(QObject* line) : QAccessibleObject(line) {}

    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(QCoreApplication::instance());
    }
    int childCount() const override { return statusLine.message ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && statusLine.message
                   ? QAccessible::queryAccessibleInterface(statusLine.message)
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && child->object() == statusLine.message ? 0 : -1;
    }
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::StatusBar; }
    QAccessible::State state() const override { return {}; }
};

// The message: a notification named by the last announcement. Orca speaks a notification when
// it shows, and inside a status bar without the word "notification".
class StatusMessageAccessible : public QAccessibleObject {
public:
    explicit StatusMessageAccessible(QObject* message) : QAccessibleObject(message) {}

    QAccessibleInterface* parent() const override {
        return statusLine.line ? QAccessible::queryAccessibleInterface(statusLine.line) : nullptr;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? statusLine.text : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override { return {}; }
};

// Asked for each class of an object's ancestry from its own upwards: the controls' own classes
// come first, before Qt's interfaces for the classes they derive from.
QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String("SelectionButton"))
        return new SelectionButtonAccessible(static_cast<SelectionButton*>(object));
    if (className == QLatin1String("ChoiceList"))
        return new ChoiceListAccessible(static_cast<ChoiceList*>(object));
    if (className == QLatin1String("ReadoutLabel"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::StatusBar);
    if (className == QLatin1String("SelectionRow"))
        return new SelectionRowAccessible(static_cast<SelectionRow*>(object));
    if (className == QLatin1String("MainWindow"))
        return new MainWindowAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

void installControlAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(accessibleFor);
}

void addStatusLine(QWidget* window) {
    statusLine = StatusLine{};
    statusLine.line = new QObject(window);
    statusLine.message = new QObject(window);
    // Plain objects: their interfaces are registered here, not made by the factory.
    QAccessible::registerAccessibleInterface(new StatusLineAccessible(statusLine.line));
    QAccessible::registerAccessibleInterface(new StatusMessageAccessible(statusLine.message));
}

void announce(const QString& text) {
    if (!QAccessible::isActive() || !statusLine.message) return;
    statusLine.text = text;
    QAccessibleEvent shown(QAccessible::queryAccessibleInterface(statusLine.message),
                           QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void presentChosenItem(QComboBox* list) {
    // Open, the list view has the focus and Qt moves it from item to item itself.
    if (!QAccessible::isActive() || !list->hasFocus() || list->view()->isVisible()) return;
    // Qt 6.4's bridge gives a list no selection for a reader to follow, and Orca takes no value
    // or name change of a list for its item; the item taking the focus it does speak, as it
    // speaks the open list's.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list->view());
    QAccessibleInterface* item = view ? view->child(list->currentIndex()) : nullptr;
    if (!item) return;
    QAccessibleEvent focus(item, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
}
