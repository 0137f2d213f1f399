/*
 * Turns entries of the dialog's layout table into drop-down lists and ties their signals to
 * commands. A list takes its place from addList, may grow in addItems, and only then can
 * keepRowClear space its row, since that reads the widgets' current geometry. connectList sends
 * each command's result to showSelectionEffect.
 */
#include "choice_lists.h"

#include <QAbstractItemView>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

#include "control_accessibility.h"
#include "dialog_controls.h"
#include "main_window.h"

ChoiceList* addList(QWidget* parent, const DialogUnits& u, int id, const QString& name,
                    QLabel* caption) {
    auto* list = new ChoiceList(parent);
    list->setObjectName(name);
    // A copy, so the height can change without touching the constant table.
    DialogControl field = dialogControl(id);
    field.height = dialogControl(IDC_RESET).height;
    list->setGeometry(dialogRect(u, field));
    caption->setBuddy(list);
    // Drops the last character whatever it is, so the caption must end in its colon: "Key:" gives
    // "Key".
    list->setAccessibleName(caption->text().chopped(1));
    return list;
}

void addItems(QComboBox* list, const char* (*itemText)(int), int count) {
    for (int i = 0; i < count; ++i) list->addItem(QString::fromUtf8(itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(list);
    option.editable = false;
    option.frame = true;
    const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, list);
    int widest = 0;
    for (int i = 0; i < count; ++i)
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->itemText(i)));
    // Grows by the shortfall only: a 72-pixel item in a 60-pixel field adds 12, and a shorter one
    // adds nothing.
    list->resize(list->width() + std::max(0, widest - field.width()), list->height());
}

void keepRowClear(const DialogUnits& u, std::initializer_list<QWidget*> row) {
    const QWidget* before = nullptr;
    for (QWidget* control : row) {
        if (before) {
            const int gap = dialogX(u, qobject_cast<const QComboBox*>(before) ? 4 : 2);
            // QRect's right() is x + width - 1, hence the 1: x 10 and width 20 make 30 the first
            // free pixel.
            const int left = before->geometry().right() + 1 + gap;
            // Controls only move right, and each is measured after its predecessor moved, so the
            // row must be passed left to right.
            if (control->x() < left) control->move(left, control->y());
        }
        before = control;
    }
}

// A list's choices run its command: any notification reads its current item again (an
// unchanged one does nothing), and browsing the open list runs it at each item, as the Windows
// list's selection-change notification does; closing it without a choice goes back to the
// list's item.
void connectList(ChoiceList* list, ListCommand command) {
    auto current = [list, command] {
        if (mainDialog.window) showSelectionEffect(command(list->currentIndex()));
    };
    QObject::connect(list, &QComboBox::activated, current);
    QObject::connect(list, &ChoiceList::notified, current);
    QObject::connect(list, &ChoiceList::steppedWhileClosed, [list] { presentChosenItem(list); });
    QObject::connect(list, &QComboBox::highlighted, [list, command](int item) {
        // Passes the highlighted item, as currentIndex() still holds the earlier choice while
        // browsing.
        if (list->view()->isVisible()) showSelectionEffect(command(item));
    });
}
