#pragma once

// Small helpers shared by the tests of the action pages.

#include <QCoreApplication>
#include <QFocusEvent>
#include <QWidget>

#include <string>

namespace orv::test {

// An INI settings file with the given "Key=Value" lines in section Setup.
inline std::string setupSection(std::initializer_list<const char*> lines)
{
    std::string out = "[Setup]\r\n";
    for (const char* line : lines)
        out += std::string(line) + "\r\n";
    return out;
}

// The field loses the focus the way leaving it by Tab or a click does.
inline void leave(QWidget* field, Qt::FocusReason reason = Qt::TabFocusReason)
{
    QFocusEvent out(QEvent::FocusOut, reason);
    QCoreApplication::sendEvent(field, &out);
}

} // namespace orv::test
