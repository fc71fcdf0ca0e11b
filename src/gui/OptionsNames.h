#pragma once

#include <QString>

namespace orv {

// Gives a control the name the program's documentation and tests use.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace orv
