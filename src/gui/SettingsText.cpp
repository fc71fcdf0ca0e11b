/*
 * Turns stored settings bytes into a QString through settingsTextToUtf8, and a QString back into
 * its UTF-8 bytes.
 */
#include "SettingsText.h"

#include "core/settings/TextEncoding.h"

namespace orv {

QString fromSettingsText(const std::string& bytes)
{
    const std::string text = settingsTextToUtf8(bytes);
    // The length is passed explicitly, so the whole converted string is taken, including any
    // embedded zero bytes.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string toSettingsText(const QString& text) { return text.toStdString(); }

} // namespace orv
