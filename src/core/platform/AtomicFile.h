#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orv {

// A refused write. what() is the text the user sees:
// "Ne peut écrire dans " + path, and the reason in brackets when the system
// gave none the user could guess.
class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const std::string& path);
    FileWriteError(const std::string& path, const std::string& reason);
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Whether a file may hold a secret: such files are created owner-only, and
// an existing one loses any permission for others when it is written.
enum class FileAccess { Normal, Private };

// Whether the new content must survive a crash of the machine (settings,
// logs) or is a scratch file nobody needs after one (a converted picture):
// only the former waits for the disk. A scratch file lives in a shared
// temporary folder, where whatever stands at its name may be someone
// else's: a link there is replaced, never followed, and the file is never
// rewritten in place. Between the old scratch file and the new one, the
// name may briefly stand empty.
enum class FileSync { Durable, Scratch };

// Writes bytes to path so that a reader sees either the old or the new file:
// through a temporary file beside it, fsync and a rename. A symbolic link is
// written through to the file it names and stays a link. An existing file
// keeps its mode, owner and group. When the folder refuses a new file but the
// file itself may be written, or the new file could not be given the old
// one's owner and group, the file is rewritten in place instead: its space is
// reserved first, so a full disk or a size limit refuses before the first
// byte changes; only a failure during the write itself (an I/O error, a
// crash) can then leave it mixed, and the old bytes are put back when the
// system still accepts them. Throws FileWriteError when refused: the target
// is not a regular file, may not be written, or the system refuses.
void writeFileAtomically(const std::string& path, std::string_view bytes, FileAccess access = FileAccess::Normal,
                         FileSync sync = FileSync::Durable);

inline constexpr std::size_t kNoSizeLimit = SIZE_MAX;

// Why a read gave nothing.
enum class ReadProblem {
    None,
    Missing,    // no such file
    NotRegular, // a folder, a FIFO, a device...: never read (a FIFO would hang)
    TooBig,     // larger than the reader's limit
    Unreadable, // the system refused
};

struct FileRead {
    std::optional<std::string> bytes;
    ReadProblem problem = ReadProblem::None;
};

// Reads a whole regular file of at most maxBytes bytes.
FileRead readFile(const std::string& path, std::size_t maxBytes = kNoSizeLimit);
// The bytes, or nothing when the file does not exist or cannot be read.
std::optional<std::string> readWholeFile(const std::string& path, std::size_t maxBytes = kNoSizeLimit);
// The bytes of a file about to be replaced; nothing when it does not exist.
// A file that exists but cannot be read throws FileWriteError: replacing it
// would lose what it holds.
std::optional<std::string> readForUpdate(const std::string& path, std::size_t maxBytes = kNoSizeLimit);
// A short English reason for orvctl and the logs ("not a regular file").
const char* readProblemText(ReadProblem problem);
// A regular file (or a link to one) is at path; false for an empty path.
bool isRegularFile(const std::string& path);

} // namespace orv
