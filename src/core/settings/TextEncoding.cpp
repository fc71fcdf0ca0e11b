/*
 * Converts settings text between UTF-8, UTF-16 and legacy single-byte Windows-1252. Bytes that
 * decode as valid UTF-8 are kept as they are. Any other text is read byte by byte as Windows-1252.
 * decodeUtf8 is the single validator that both directions rely on.
 */
#include "TextEncoding.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orv {

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned codes.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Only 0x80..0x9F go through the table. Unassigned codes there, and every other byte, map to the
// equal code point, so 0xE9 gives U+00E9.
char32_t cp1252(unsigned char c)
{
    if (c >= 0x80 && c < 0xA0 && kCp1252High[c - 0x80] != 0)
        return kCp1252High[c - 0x80];
    return c;
}

// Takes no range check, so callers pass at most 0x10FFFF. For example, U+00E9 gives 0xC3 (0xC0|3)
// then 0xA9 (0x80|0x29).
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code points of UTF-8 text; surrogate code points only when allowed.
// Nothing when the bytes are not such text.
std::optional<std::vector<char32_t>> decodeUtf8(std::string_view text, bool allowSurrogates)
{
    std::vector<char32_t> out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t len;
        char32_t cp;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the text is rejected.
        if (i + len > text.size())
            return std::nullopt;
        for (std::size_t j = 1; j < len; ++j) {
            const auto cc = static_cast<unsigned char>(text[i + j]);
            if ((cc & 0xC0) != 0x80)
                return std::nullopt;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Overlong forms and values past Unicode are never UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF)
            return std::nullopt;
        // Surrogates are allowed only for utf8ToUtf16, so encoded lone UTF-16 units survive the
        // trip back.
        if (cp >= 0xD800 && cp <= 0xDFFF && !allowSurrogates)
            return std::nullopt;
        out.push_back(cp);
        i += len;
    }
    return out;
}

} // namespace

bool isValidUtf8(std::string_view text) { return decodeUtf8(text, false).has_value(); }

std::string settingsTextToUtf8(std::string_view bytes)
{
    // The fallback always produces valid UTF-8, so converting twice changes nothing.
    if (isValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes)
        appendUtf8(out, cp1252(static_cast<unsigned char>(c)));
    return out;
}

bool sameSettingsText(std::string_view a, std::string_view b)
{
    // The Windows-1252 bytes of a text and its UTF-8 form compare equal.
    return a == b || settingsTextToUtf8(a) == settingsTextToUtf8(b);
}

std::string utf16ToUtf8(std::u16string_view units)
{
    std::string out;
    out.reserve(units.size() * 2);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        // A high unit followed by a low unit becomes one code point, so D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate is encoded alone.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    if (const auto points = decodeUtf8(bytes, true)) {
        for (char32_t cp : *points) {
            // Code points beyond 16 bits are split into a high and low surrogate pair.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                out += static_cast<char16_t>(0xD800 + (cp >> 10));
                out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
            } else {
                out += static_cast<char16_t>(cp);
            }
        }
    } else {
        // Text that is not UTF-8 is read as Windows-1252, and each value fits in one UTF-16 unit.
        for (char c : bytes)
            out += static_cast<char16_t>(cp1252(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace orv
