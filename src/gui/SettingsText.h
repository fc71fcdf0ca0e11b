#pragma once

#include <QString>

#include <string>

namespace orv {

// Settings files are bytes. Text from them is shown as UTF-8 when it is
// valid UTF-8, else as Windows-1252 (files copied from a Windows
// installation); the dialog hands texts back as UTF-8, the Linux system
// code page, and the settings layer keeps the stored bytes of every text the
// user left as it was shown (settingsTextToUtf8, sameSettingsText).
QString fromSettingsText(const std::string& bytes);
std::string toSettingsText(const QString& text);

} // namespace orv
