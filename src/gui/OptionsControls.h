#pragma once

// Factories for the plain controls the option pages are built from: each
// control gets its name, and its hint and help number where given (an
// empty hint or a 0 help number leaves the control's own as they are).

#include "OptionsNames.h"

#include <QString>

#include <initializer_list>

class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace orv {

// Leaving a field for another control; losing the focus to another window
// or to a context menu is not an exit.
bool isFieldExit(const QEvent* event);

// A label whose mnemonic moves the focus to `buddy` (when there is one).
QLabel* label(QWidget* parent, const char* name, const QString& caption, QWidget* buddy = nullptr);

QLineEdit* edit(QWidget* parent, const char* name, const QString& hint, int help);

// A line edit that `caption`'s mnemonic leads to.
QLineEdit* field(QWidget* parent, const char* name, QLabel* caption, int help);

// Never the dialog's default button, even with the focus: Enter keeps
// meaning OK.
QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QString& hint, int help);

// `step` is what the arrows add or take.
QSpinBox* spin(QWidget* parent, const char* name, int low, int high, int value, const QString& hint, int help,
               int step = 1);

// While a trial runs the page's controls are disabled and the page shows
// the hourglass.
void lockForTrial(QWidget* page, std::initializer_list<QWidget*> controls, bool running);

} // namespace orv
