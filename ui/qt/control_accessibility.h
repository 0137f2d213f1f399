// What screen readers get from the window's controls (through the AT-SPI bus on Linux): the
// adapters that present them as the Windows dialog's controls are presented, and the factory
// that gives each control its adapter.
#pragma once

#include <QString>

class QComboBox;
class QWidget;

// Installs the factory; once per process, later calls do nothing.
void installControlAccessibility();

// Screen readers (Orca 43 on Qt 6.4's bridge, measured) say only what the focused control's own
// events carry: a closed list's new item, a slider's unit, a change made elsewhere by a button
// are all silent. These tell them.

// The window's status line, which speaks each announcement as it comes. Made with the window
// and gone with it; without one, announcements are dropped.
void addStatusLine(QWidget* window);
// Says TEXT once, without moving the focus (a reader hears a status message).
void announce(const QString& text);
// A key or the wheel on the closed LIST, which has the focus, chose another item: the item is
// presented as a reader presents the open list's items (Qt does that itself).
void presentChosenItem(QComboBox* list);
