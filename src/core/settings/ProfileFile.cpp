#include "ProfileFile.h"

#include "TextEncoding.h"

#include <algorithm>
#include <climits>

namespace orv {

namespace {

// The blanks the profile functions trim around names and values.
constexpr std::string_view kBlanks = " \t\v";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

std::string_view trim(std::string_view s)
{
    const auto b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Names and values are C strings to the profile functions.
std::string_view upToNul(std::string_view s) { return s.substr(0, s.find('\0')); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

// One line, classified once.
struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    std::string_view name;
    std::string_view value; // as stored: trimmed, quotes kept, up to a NUL
    bool hasValue = false;  // the line has an "="
};

Line classify(std::string_view raw)
{
    Line line;
    const std::string_view t = trim(raw);
    if (t.empty() || t.front() == ';')
        return line;
    if (t.front() == '[') {
        const auto close = t.find(']');
        line.kind = Line::Section;
        line.name = upToNul(trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
        return line;
    }
    // A line without "=" names a key without a value: it reads as missing
    // (the caller's default), yet it hides later lines of the same key.
    const auto eq = t.find('=');
    line.name = upToNul(trim(t.substr(0, eq)));
    if (line.name.empty())
        return line;
    line.kind = Line::Key;
    if (eq != std::string_view::npos) {
        line.hasValue = true;
        line.value = upToNul(trim(t.substr(eq + 1)));
    }
    return line;
}

bool quotedAtBothEnds(std::string_view v)
{
    return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

// What reading gives for a stored value.
std::string readValue(std::string_view stored)
{
    if (quotedAtBothEnds(stored))
        stored = stored.substr(1, stored.size() - 2);
    return std::string(stored.substr(0, ProfileFile::MaxString));
}

// The value as it goes on its line. Line breaks would split the file and a
// NUL would end the value, so they become blanks. A value that reading would
// change (blanks at its ends trimmed, or quotes at both ends taken off) is
// written inside double quotes, which reading takes off again.
std::string oneLine(std::string_view value)
{
    std::string v(value);
    for (char& c : v)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    if (trim(v).size() != v.size() || quotedAtBothEnds(v))
        v = '"' + v + '"';
    return v;
}

// Where a key is, or would go, in the first section of a name.
struct Place {
    std::optional<std::size_t> section; // the header line
    std::optional<std::size_t> key;     // the key's line
    std::size_t end = 0;                // the line after the section's last non-blank line
};

Place find(const std::vector<std::string>& lines, std::string_view section, std::string_view key)
{
    Place place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line line = classify(lines[i]);
        if (line.kind == Line::Section) {
            if (place.section)
                break; // a later section of the same name is not read
            if (sameName(line.name, section))
                place.section = i, place.end = i + 1;
        } else if (place.section) {
            if (line.kind == Line::Key && sameName(line.name, key)) {
                place.key = i;
                return place;
            }
            if (!trim(lines[i]).empty())
                place.end = i + 1;
        }
    }
    return place;
}

std::u16string unitsOf(std::string_view bytes, bool bigEndian)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto a = static_cast<unsigned char>(bytes[2 * i]);
        const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return units;
}

std::string bytesOf(std::u16string_view units, bool bigEndian)
{
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

} // namespace


std::optional<int> parseProfileInteger(std::string_view text)
{
    bool negative = false;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        if (text.size() - i > 8)
            return std::nullopt;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::nullopt;
            value = value * 16 + d;
        }
        // Eight hex digits fill the 32 bits, as the runtime's parse does;
        // the sign wraps in unsigned arithmetic, so "-0x80000000" is no overflow.
        auto bits = static_cast<std::uint32_t>(value);
        return static_cast<int>(negative ? 0u - bits : bits);
    }
    if (i == text.size())
        return std::nullopt;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return std::nullopt;
    return static_cast<int>(value);
}



ProfileFile ProfileFile::load(const std::string& path)
{
    const auto bytes = readWholeFile(path, MaxFileBytes);
    return bytes ? fromBytes(*bytes) : ProfileFile();
}

ProfileFile ProfileFile::loadForUpdate(const std::string& path)
{
    const auto bytes = readForUpdate(path, MaxFileBytes);
    return bytes ? fromBytes(*bytes) : ProfileFile();
}

ProfileFile ProfileFile::fromBytes(std::string_view bytes)
{
    ProfileFile file;
    std::string text;
    if (bytes.substr(0, 2) == kUtf16LeBom || bytes.substr(0, 2) == kUtf16BeBom) {
        const bool bigEndian = bytes.substr(0, 2) == kUtf16BeBom;
        file.m_encoding = bigEndian ? Encoding::Utf16Be : Encoding::Utf16Le;
        bytes.remove_prefix(2);
        if (bytes.size() % 2)
            file.m_oddByte = bytes.back();
        text = utf16ToUtf8(unitsOf(bytes, bigEndian));
        bytes = text;
    } else if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        file.m_encoding = Encoding::Utf8Bom;
        bytes.remove_prefix(kUtf8Bom.size());
    }
    // A line ends at LF, or at CRs with at most one LF after them.
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = bytes.size();
        file.m_lines.emplace_back(bytes.substr(start, end - start));
        start = end;
        if (start < bytes.size() && bytes[start] == '\r') {
            while (start < bytes.size() && bytes[start] == '\r')
                ++start;
            if (start < bytes.size() && bytes[start] == '\n')
                ++start;
        } else {
            ++start;
        }
    }
    return file;
}

std::optional<std::string> ProfileFile::value(std::string_view section, std::string_view key) const
{
    const Place place = find(m_lines, section, key);
    if (!place.key)
        return std::nullopt;
    const Line line = classify(m_lines[*place.key]);
    if (!line.hasValue)
        return std::nullopt;
    return readValue(line.value);
}

std::string ProfileFile::readString(std::string_view section, std::string_view key, const std::string& def) const
{
    auto v = value(section, key);
    return v ? *v : def;
}

int ProfileFile::readInteger(std::string_view section, std::string_view key, int def) const
{
    const auto v = value(section, key);
    if (!v)
        return def;
    return parseProfileInteger(*v).value_or(def);
}

bool ProfileFile::readBool(std::string_view section, std::string_view key, bool def) const
{
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void ProfileFile::writeString(std::string_view section, std::string_view key, std::string_view value)
{
    const Place place = find(m_lines, section, key);
    if (place.key) {
        const Line line = classify(m_lines[*place.key]);
        // A line without "=" is rewritten even for an empty value, which
        // then reads back as empty rather than as the default.
        if (!line.hasValue || readValue(line.value) != value)
            m_lines[*place.key] = std::string(line.name) + "=" + oneLine(value);
        return;
    }
    const std::string text = std::string(key) + "=" + oneLine(value);
    if (!place.section) {
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.push_back(text);
        return;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(place.end), text);
}

void ProfileFile::writeInteger(std::string_view section, std::string_view key, int value)
{
    writeString(section, key, std::to_string(value));
}

void ProfileFile::writeBool(std::string_view section, std::string_view key, bool value)
{
    writeString(section, key, value ? "1" : "0");
}

std::string ProfileFile::bytes() const
{
    if (m_encoding == Encoding::Utf16Le || m_encoding == Encoding::Utf16Be) {
        // Line by line: a line that is not UTF-8 must not change the others.
        const bool bigEndian = m_encoding == Encoding::Utf16Be;
        std::u16string units;
        for (const auto& line : m_lines) {
            units += utf8ToUtf16(line);
            units += u"\r\n";
        }
        return std::string(bigEndian ? kUtf16BeBom : kUtf16LeBom) + bytesOf(units, bigEndian) + m_oddByte;
    }
    std::string out;
    if (m_encoding == Encoding::Utf8Bom)
        out += kUtf8Bom;
    for (const auto& line : m_lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void ProfileFile::save(const std::string& path, FileAccess access) const
{
    writeSettingsFile(path, bytes(), access);
}

void writeSettingsFile(const std::string& path, std::string_view bytes, FileAccess access)
{
    // A file the next start would refuse to read would lose every key in it.
    if (bytes.size() > ProfileFile::MaxFileBytes)
        throw FileWriteError(path, "the file would be larger than " +
                                       std::to_string(ProfileFile::MaxFileBytes / (1 << 20)) +
                                       " MB, more than is read back");
    writeFileAtomically(path, bytes, access);
}

} // namespace orv
