// The arrow keys within a group of controls, as the Windows dialog manager moves them: Left
// and Up to the previous member, Right and Down to the next, the group's caption included,
// wrapping at the ends.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

#include "tone_selection.h"

// The controls of one group in dialog order: its caption first.
constexpr int ARROW_KEY_GROUP_MEMBERS_MAX = 1 + NOTE_BUTTON_COUNT;
struct ArrowKeyGroup {
    QWidget* members[ARROW_KEY_GROUP_MEMBERS_MAX] = {};
    int count = 0;
};

// Appends `member`; with a `keyFilter`, that object's event filter is given the member's keys
// (it passes them to onArrowKey). A control that takes the arrow keys itself joins without.
void addToArrowKeyGroup(ArrowKeyGroup& group, QWidget* member, QObject* keyFilter);

// An event on `watched`: an arrow key without modifiers moves the focus within the group that
// holds it. True when it did, so the event is taken; false for any other event, key or control.
bool onArrowKey(const ArrowKeyGroup* groups, int groupCount, QObject* watched, QEvent* event);

// The focus from `from` to the previous or next member of its group. False when `from` is in
// no group.
bool moveFocusInGroup(const ArrowKeyGroup* groups, int groupCount, QWidget* from, bool forward);
