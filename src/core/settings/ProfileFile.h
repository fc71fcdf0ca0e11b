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
// functions the scanner uses, so that both programs see the same values:
// - a line ends at LF, CR LF, or CR alone (CR CR LF too);
// - names compare without case; blanks (space, tab, vertical tab) around
//   names and values are trimmed;
// - only the first section of a name counts, for reading and for writing;
//   in it the first line of a key wins; a key line without "=" reads as
//   missing (the caller's default) but still hides later lines of that
//   key; ";" lines are comments;
// - a value stops at a NUL byte, and one in matching double or single
//   quotes reads without them.
// Writing keeps every other line as it was, and a key that already holds
// the value keeps its line byte for byte. A UTF-8 byte-order mark is kept;
// a UTF-16 file (little or big endian, with its byte-order mark) is read as
// UTF-8 and written back as UTF-16 of the same order. Other files are bytes;
// nothing is transcoded.
class ProfileFile {
public:
    static constexpr std::size_t MaxString = 1023;
    // Larger files are refused: no settings file comes near, and reading a
    // stray huge file would stall the dialog.
    static constexpr std::size_t MaxFileBytes = 1 << 20;

    enum class Encoding { Bytes, Utf8Bom, Utf16Le, Utf16Be };

    ProfileFile() = default;
    // Reads the file; a missing or unreadable file, or anything but a
    // regular file of at most MaxFileBytes, reads as empty.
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

    // A value that reading would change (blanks at its ends, or the same
    // quote at both ends) is written inside double quotes, so it reads back
    // as given; line breaks and NULs in it become blanks.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int value);
    void writeBool(std::string_view section, std::string_view key, bool value);

    Encoding encoding() const { return m_encoding; }
    // The whole file as it would be written (CR LF line ends).
    std::string bytes() const;
    // Writes the file whole (see writeSettingsFile). Throws
    // SettingsWriteError when refused.
    void save(const std::string& path, FileAccess access = FileAccess::Normal) const;

private:
    std::vector<std::string> m_lines; // without their line ends; UTF-8 for UTF-16 files
    Encoding m_encoding = Encoding::Bytes;
    std::string m_oddByte; // the last byte of a UTF-16 file of odd length
};

// Writes a settings file whole (see writeFileAtomically); more than
// ProfileFile::MaxFileBytes is refused, old file kept, as the next start
// would not read it. Throws SettingsWriteError when refused.
void writeSettingsFile(const std::string& path, std::string_view bytes, FileAccess access = FileAccess::Normal);

// The integer parse of profile values: optional sign, decimal digits or
// "0x" + hex digits, nothing else; out of the 32-bit range is no number.
std::optional<int> parseProfileInteger(std::string_view text);


} // namespace orv
