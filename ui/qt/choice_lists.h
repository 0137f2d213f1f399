// The window's drop-down lists (A4 tuning, Temperament, Key, Sound): made with the A4 list's
// look, fitted to the font, and connected to their commands.
#pragma once

#include <QLabel>
#include <QString>

#include <initializer_list>

#include "controls.h"
#include "dialog_units.h"
#include "tone_selection.h"

using ListCommand = SelectionEffect (*)(int);

// A list with the A4 list's look: the Reset button's height (the template's height is the
// closed list's text line), its caption its buddy and, without the colon, its name.
ChoiceList* addList(QWidget* parent, const DialogUnits& u, int id, const QString& name,
                    QLabel* caption);
// Fills the list and widens it where the template's width cuts an item in this font.
void addItems(QComboBox* list, const char* (*itemText)(int), int count);
// A caption or list that grew for its text pushes the rest of its row to the right, keeping
// the template's gaps: 4 dialog units after a list, 2 after a caption.
void keepRowClear(const DialogUnits& u, std::initializer_list<QWidget*> row);
// The list's choices run COMMAND and show its effect.
void connectList(ChoiceList* list, ListCommand command);
