#pragma once

#include <QString>

#include <string>

namespace orv {

// Settings files are bytes. Text from them is shown as UTF-8 when it is
// valid UTF-8, else as Windows-1252 (files copied from a Windows
// installation); the dialog writes UTF-8, the Linux system code page.
QString fromSettingsText(const std::string& bytes);
std::string toSettingsText(const QString& text);

} // namespace orv
