/*
 * Builds the named controls of the option pages. Each factory creates the widget under its parent,
 * names it through named(), and then applies the hint and help number through described().
 * isFieldExit and lockForTrial serve the pages' field checks and their running trials.
 */
#include "OptionsControls.h"

#include "OptionsWidgets.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace orv {

namespace {

// Applies only what is given: an empty hint or a help number of 0 leaves the widget's own values
// unchanged.
template <class W>
W* described(W* widget, const QString& hint, int help)
{
    if (!hint.isEmpty())
        setHint(widget, hint);
    if (help != 0)
        setHelpNumber(widget, help);
    return widget;
}

} // namespace

bool isFieldExit(const QEvent* event)
{
    if (event->type() != QEvent::FocusOut)
        return false;
    // The cast is valid because only FocusOut events get here. Switching windows or opening a
    // context menu does not count as leaving the field.
    const auto reason = static_cast<const QFocusEvent*>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, QWidget* buddy)
{
    auto* l = named(new QLabel(caption, parent), name);
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name, const QString& hint, int help)
{
    return described(named(new QLineEdit(parent), name), hint, help);
}

QLineEdit* field(QWidget* parent, const char* name, QLabel* caption, int help)
{
    auto* e = edit(parent, name, QString(), help);
    caption->setBuddy(e);
    return e;
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption, const QString& hint, int help)
{
    auto* b = described(named(new QPushButton(caption, parent), name), hint, help);
    // Without auto-default, a focused button does not take Enter from the dialog's default button.
    b->setAutoDefault(false);
    return b;
}

QSpinBox* spin(QWidget* parent, const char* name, int low, int high, int value, const QString& hint, int help,
               int step)
{
    auto* s = named(new QSpinBox(parent), name);
    // The range is set before the value. Otherwise a QSpinBox's default range of 0 to 99 would
    // clamp, say, 600 to 99.
    s->setRange(low, high);
    s->setSingleStep(step);
    s->setValue(value);
    return described(s, hint, help);
}

// The same call with running false gives the controls back and restores the page's cursor.
void lockForTrial(QWidget* page, std::initializer_list<QWidget*> controls, bool running)
{
    for (QWidget* w : controls)
        w->setEnabled(!running);
    if (running)
        page->setCursor(Qt::WaitCursor);
    else
        page->unsetCursor();
}

} // namespace orv
