#include "SettingsText.h"

#include "core/settings/Settings.h"

namespace orv {

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned codes, which are
// kept as the C1 control of the same value so nothing is lost.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

} // namespace

QString fromSettingsText(const std::string& bytes)
{
    if (isValidUtf8(bytes))
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] != 0)
            out += QChar(kCp1252High[c - 0x80]);
        else
            out += QChar(static_cast<char16_t>(c));
    }
    return out;
}

std::string toSettingsText(const QString& text) { return text.toStdString(); }

} // namespace orv
