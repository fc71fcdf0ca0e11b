#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv {

// A refused write. what() is the text the user sees:
// "Ne peut écrire dans " + path.
class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const std::string& path);
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Whether a file may hold a secret: such files are created owner-only.
enum class FileAccess { Normal, Private };

// Whether the new content must survive a crash of the machine (settings,
// logs) or is a scratch file nobody needs after one (a converted picture):
// only the former waits for the disk.
enum class FileSync { Durable, Scratch };

// Writes bytes to path through a temporary file beside it and a rename, so
// the file on disk is always either the old or the new one. Throws
// FileWriteError when refused.
void writeFileAtomically(const std::string& path, std::string_view bytes, FileAccess access = FileAccess::Normal,
                         FileSync sync = FileSync::Durable);

// Reads a whole file; nothing when it does not exist or cannot be read.
std::optional<std::string> readWholeFile(const std::string& path);

} // namespace orv
