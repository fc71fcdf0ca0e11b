/*
 * Keeps the scanner's XDG autostart entry. entryPath builds <dir>/<name>.desktop under the folder
 * chosen at construction. SetRunEntry writes a whole entry through writeFileAtomically or deletes
 * it, and RunEntryExists reads it back by looking for a non-empty Exec line.
 */
#include "Autostart.h"

#include "AtomicFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>


namespace orv {

namespace fs = std::filesystem;

std::string AutostartEntries::defaultDir()
{
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/autostart";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/autostart";
    // With neither variable set the folder is empty, which makes SetRunEntry refuse.
    return {};
}

AutostartEntries::AutostartEntries(std::string dir) : m_dir(dir.empty() ? defaultDir() : std::move(dir)) {}

std::string AutostartEntries::entryPath(const std::string& name) const { return m_dir + "/" + name + ".desktop"; }

std::string AutostartEntries::execValue(const std::string& command)
{
    // Quote the whole path; inside quotes ", `, $ and \ take a backslash,
    // and the string escape rule doubles every backslash once more.
    std::string out = "\"";
    for (char c : command) {
        switch (c) {
        // Example: a"b gives "a\\"b". A percent sign is doubled because an Exec line reads % as
        // the start of a field code.
        case '"': out += "\\\\\""; break;
        case '`': out += "\\\\`"; break;
        case '$': out += "\\\\$"; break;
        case '\\': out += "\\\\\\\\"; break;
        case '%': out += "%%"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

bool AutostartEntries::RunEntryExists(const std::string& name) const
{
    // A missing file leaves the stream failed, so the loop never runs and the answer is false. A
    // bare "Exec=" line does not count.
    std::ifstream in(entryPath(name));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Exec=", 0) == 0 && line.size() > 5)
            return true;
    }
    return false;
}

void AutostartEntries::DeleteRunEntry(const std::string& name) const
{
    std::error_code ec;
    // The error code swallows every failure, a missing file included, so deleting twice does no
    // harm.
    fs::remove(entryPath(name), ec);
}

bool AutostartEntries::SetRunEntry(const std::string& name, const std::string& command, bool set,
                                   const std::string& arguments) const
{
    if (!set) {
        DeleteRunEntry(name);
        return true;
    }
    // Nothing is written when there is no folder, when the command holds a line break that would
    // end the Exec line, or when the arguments hold anything but lowercase letters, digits,
    // hyphens and spaces ("--autostart" passes, "--Auto" does not).
    if (m_dir.empty() || command.find_first_of("\r\n") != std::string::npos ||
        arguments.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789- ") != std::string::npos)
        return false;
    std::error_code ec;
    // Errors are not checked here; if the folder is still missing, the write below is refused and
    // the call returns false.
    fs::create_directories(m_dir, ec);
    std::ostringstream entry;
    entry << "[Desktop Entry]\n"
          << "Type=Application\n"
          << "Name=" << name << "\n"
          << "Exec=" << execValue(command) << (arguments.empty() ? "" : " " + arguments) << "\n"
          << "Terminal=false\n"
          << "X-GNOME-Autostart-enabled=true\n";
    // Written whole, so a session starting meanwhile never reads half an entry.
    try {
        writeFileAtomically(entryPath(name), entry.str());
    } catch (const FileWriteError&) {
        return false;
    }
    return true;
}

} // namespace orv
