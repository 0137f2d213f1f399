/*
 * Turns plain arrow key presses into focus moves inside a group of widgets. Members are appended
 * in the order the focus will follow, and key presses reach onArrowKey through the filter object
 * installed on them. It picks a direction, and moveFocusInGroup finds the widget's group and
 * neighbour.
 */
#include "arrow_key_groups.h"

#include <QKeyEvent>

void addToArrowKeyGroup(ArrowKeyGroup& group, QWidget* member, QObject* keyFilter) {
    if (group.count < ARROW_KEY_GROUP_MEMBERS_MAX) group.members[group.count++] = member;
    if (keyFilter) member->installEventFilter(keyFilter);
}

bool onArrowKey(const ArrowKeyGroup* groups, int groupCount, QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Keypad arrows carry KeypadModifier, so it is let through; with Shift, Ctrl or Alt held the
    // event stays untaken.
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    auto* from = static_cast<QWidget*>(watched);
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        return moveFocusInGroup(groups, groupCount, from, false);
    case Qt::Key_Right:
    case Qt::Key_Down:
        return moveFocusInGroup(groups, groupCount, from, true);
    default:
        return false;
    }
}

bool moveFocusInGroup(const ArrowKeyGroup* groups, int groupCount, QWidget* from, bool forward) {
    for (int g = 0; g < groupCount; ++g) {
        const ArrowKeyGroup& group = groups[g];
        for (int i = 0; i < group.count; ++i) {
            if (group.members[i] != from) continue;
            // Adding count - 1 steps back without a negative remainder: of 13 members, index 0
            // goes back to 12 % 13 = 12, and 12 goes forward to 13 % 13 = 0.
            QWidget* to = group.members[(i + (forward ? 1 : group.count - 1)) % group.count];
            // A keyboard move: the focus mark shows, as after Tab.
            to->window()->setAttribute(Qt::WA_KeyboardFocusChange);
            to->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}
