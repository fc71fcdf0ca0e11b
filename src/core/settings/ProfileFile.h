#pragma once

#include "core/platform/AtomicFile.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// A refused settings write: "Ne peut écrire dans " + path.
using SettingsWriteError = FileWriteError;

// An INI ("profile") file that reads and writes like the Windows profile
// functions, so the scanner and files copied from Windows agree with us:
// names compare without case, blanks around names and values are trimmed,
// a value in matching double quotes reads without them, ";" lines and lines
// without "=" are ignored, the first matching key wins. Writing keeps every
// other line as it was. The content is bytes; nothing is transcoded.
class ProfileFile {
public:
    static constexpr std::size_t MaxString = 1023;

    ProfileFile() = default;
    // Reads the file; a missing or unreadable file reads as empty.
    static ProfileFile load(const std::string& path);
    static ProfileFile fromBytes(std::string_view bytes);
    // Reads the file before changing some of its keys: like load, but a file
    // that exists and cannot be read throws SettingsWriteError rather than
    // reading as empty (saving that would drop every key we do not write).
    static ProfileFile loadForUpdate(const std::string& path);

    // The raw value of a key (trimmed, unquoted, cut at MaxString), or
    // nothing when the key is missing. A present but empty key gives "".
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    std::string readString(std::string_view section, std::string_view key, const std::string& def) const;
    // Decimal, or hexadecimal with "0x"/"0X"; anything else gives def.
    int readInteger(std::string_view section, std::string_view key, int def) const;
    // Read as an integer: non-zero is true.
    bool readBool(std::string_view section, std::string_view key, bool def) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int value);
    void writeBool(std::string_view section, std::string_view key, bool value);

    // The whole file as it would be written (CR LF line ends).
    std::string bytes() const;
    // Writes the file whole to a temporary file beside it and renames it
    // over the old one. Throws SettingsWriteError when refused.
    void save(const std::string& path, FileAccess access = FileAccess::Normal) const;

private:
    std::vector<std::string> m_lines; // without their line ends
    bool m_bom = false;
};

// The integer parse of profile values: optional sign, decimal digits or
// "0x" + hex digits, nothing else; out of the 32-bit range is no number.
std::optional<int> parseProfileInteger(std::string_view text);


} // namespace orv
