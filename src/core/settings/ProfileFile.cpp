#include "ProfileFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>

#include <sys/stat.h>

namespace orv {

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view s)
{
    const auto b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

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
    std::string_view value;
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
        line.name = trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return line;
    }
    const auto eq = t.find('=');
    if (eq == std::string_view::npos)
        return line;
    line.name = trim(t.substr(0, eq));
    if (line.name.empty())
        return line;
    line.kind = Line::Key;
    line.value = trim(t.substr(eq + 1));
    return line;
}

// The value as it goes on its line. Line breaks would split the file, so
// they become blanks. A value that reading would change (blanks at its ends
// trimmed, or quotes at both ends taken off) is written inside quotes, which
// any reader following these rules takes off again.
std::string oneLine(std::string_view value)
{
    std::string v(value);
    std::replace(v.begin(), v.end(), '\r', ' ');
    std::replace(v.begin(), v.end(), '\n', ' ');
    const bool trimmed = trim(v).size() != v.size();
    const bool quoted = v.size() >= 2 && v.front() == '"' && v.back() == '"';
    if (trimmed || quoted)
        v = '"' + v + '"';
    return v;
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
    const auto bytes = readWholeFile(path);
    return bytes ? fromBytes(*bytes) : ProfileFile();
}

ProfileFile ProfileFile::loadForUpdate(const std::string& path)
{
    const auto bytes = readWholeFile(path);
    if (bytes)
        return fromBytes(*bytes);
    // A file that exists but cannot be read would be replaced by one holding
    // only our keys: refuse instead of losing the others.
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0)
        throw SettingsWriteError(path);
    return ProfileFile();
}

ProfileFile ProfileFile::fromBytes(std::string_view bytes)
{
    ProfileFile file;
    if (bytes.substr(0, kBom.size()) == kBom) {
        file.m_bom = true;
        bytes.remove_prefix(kBom.size());
    }
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        file.m_lines.emplace_back(line);
        start = end + 1;
    }
    return file;
}

std::optional<std::string> ProfileFile::value(std::string_view section, std::string_view key) const
{
    bool inSection = false;
    for (const auto& raw : m_lines) {
        const Line line = classify(raw);
        if (line.kind == Line::Section) {
            inSection = sameName(line.name, section);
        } else if (inSection && line.kind == Line::Key && sameName(line.name, key)) {
            std::string_view v = line.value;
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
                v = v.substr(1, v.size() - 2);
            return std::string(v.substr(0, MaxString));
        }
    }
    return std::nullopt;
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
    const std::string text = oneLine(value);
    std::optional<std::size_t> sectionStart; // line after the first matching header
    std::size_t sectionEnd = m_lines.size();
    bool inSection = false;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line line = classify(m_lines[i]);
        if (line.kind == Line::Section) {
            if (inSection && sectionEnd == m_lines.size())
                sectionEnd = i;
            inSection = sameName(line.name, section);
            if (inSection && !sectionStart)
                sectionStart = i + 1;
        } else if (inSection && line.kind == Line::Key && sameName(line.name, key)) {
            m_lines[i] = std::string(line.name) + "=" + text;
            return;
        }
    }
    if (!sectionStart) {
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.push_back(std::string(key) + "=" + text);
        return;
    }
    // After the last non-blank line of the first matching section.
    std::size_t at = *sectionStart;
    for (std::size_t i = *sectionStart; i < sectionEnd; ++i)
        if (!trim(m_lines[i]).empty())
            at = i + 1;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::string(key) + "=" + text);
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
    std::string out;
    if (m_bom)
        out += kBom;
    for (const auto& line : m_lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

void ProfileFile::save(const std::string& path, FileAccess access) const
{
    writeFileAtomically(path, bytes(), access);
}

} // namespace orv
