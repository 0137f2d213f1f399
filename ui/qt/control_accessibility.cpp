#include "control_accessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QPushButton>

#include "main_window.h"

namespace {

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

}  // namespace

void installControlAccessibility() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QAccessible::installFactory(accessibleFor);
}
