#pragma once

#include <string>

namespace orv {

// The scanner's start-up entry. On Linux it is an XDG autostart file
// "<name>.desktop" in the user's autostart folder whose Exec line names the
// scanner.
class AutostartEntries {
public:
    // dir: the autostart folder; empty means XDG_CONFIG_HOME/autostart,
    // else ~/.config/autostart.
    explicit AutostartEntries(std::string dir = {});
    static std::string defaultDir();

    // True when the entry exists with a non-empty command.
    bool RunEntryExists(const std::string& name) const;
    // Deletes the entry when it exists.
    void DeleteRunEntry(const std::string& name) const;
    // Writes the entry naming `command` (set) or deletes it (!set). Returns
    // false when the entry could not be written. arguments: written after
    // the quoted command as they are (plain options such as "--autostart").
    bool SetRunEntry(const std::string& name, const std::string& command, bool set,
                     const std::string& arguments = {}) const;

    std::string entryPath(const std::string& name) const;
    // The Exec value for a program path, quoted as desktop entries require.
    static std::string execValue(const std::string& command);

private:
    std::string m_dir;
};

} // namespace orv
