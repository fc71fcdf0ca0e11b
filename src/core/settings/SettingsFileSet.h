#pragma once

#include "core/platform/ProgramLocation.h"

#include <array>
#include <cstddef>
#include <string>

namespace orv {

// Indexed entries of the file table, in their fixed order.
enum class SettingsFile : std::size_t {
    Help = 0,     // OrvEN32.html
    Ini,          // Orv.INI
    Param,        // Orv_PARAM.DAT
    Image,        // Orv_IMAGE.DAT
    Alerte,       // Orv_ALERTE.DAT
    Prog,         // Orv_PROG.DAT
    Smtp,         // Orv_SMTP.DAT
    Ftp,          // Orv_FTP.DAT
    Net,          // Orv_NET.DAT
    Ver,          // Orv_VER.DAT
    Fax,          // Orv_FAX.DAT
    FaxNumbers,   // Orv_FAX.NUM
    Message,      // Orv_MSG.DAT
    RasLog,       // Orv_RAS.LOG
    SmtpLog,      // Orv_SMTP.LOG
    Count
};

// The absolute paths of every file the program uses, formed once from the
// program's own path and never changed afterwards.
class SettingsFileSet {
public:
    // programPath: the full path of the executable (its directory is the
    // program directory). tempDir: the system's temporary directory; empty
    // means "use the program directory".
    SettingsFileSet(const std::string& programPath, const std::string& tempDir);
    // The folders of a located program: settings in location.programDir,
    // the help file in location.dataDir, pictures by default in
    // location.picturesDir.
    SettingsFileSet(const ProgramLocation& location, const std::string& tempDir);

    // The system's temporary directory: TMPDIR, else /tmp.
    static std::string systemTempDir();

    const std::string& programDir() const { return m_programDir; }
    const std::string& tempDir() const { return m_tempDir; }
    const std::string& operator[](SettingsFile f) const { return m_table[static_cast<std::size_t>(f)]; }
    const std::string& path(SettingsFile f) const { return (*this)[f]; }

    const std::string& ftpLog() const { return m_ftpLog; }
    const std::string& exeLog() const { return m_exeLog; }
    const std::string& soundLog() const { return m_soundLog; }
    const std::string& faxLog() const { return m_faxLog; }
    // The scanner's log.
    const std::string& scanLog() const { return m_scanLog; }
    const std::string& defVid() const { return m_defVid; }
    const std::string& userVid() const { return m_userVid; }
    const std::string& schedule() const { return m_schedule; }
    const std::string& tmpBmp() const { return m_tmpBmp; }
    const std::string& iModeTmp() const { return m_iModeTmp; }
    const std::string& versionFile() const { return m_versionFile; }
    const std::string& faxTempBmp() const { return m_faxTempBmp; }
    // The folder the scanner stores its pictures in by default.
    const std::string& capturesDir() const { return m_captures; }

private:
    void form(const std::string& programDir, const std::string& dataDir, const std::string& captures,
              const std::string& tempDir);

    std::string m_programDir;
    std::string m_tempDir;
    std::array<std::string, static_cast<std::size_t>(SettingsFile::Count)> m_table;
    std::string m_ftpLog, m_exeLog, m_soundLog, m_faxLog, m_scanLog, m_defVid, m_userVid, m_schedule;
    std::string m_tmpBmp, m_iModeTmp, m_versionFile, m_faxTempBmp, m_captures;
};

// The file name (no folder) of an indexed entry, e.g. "Orv_PARAM.DAT".
std::string settingsFileName(SettingsFile f);

} // namespace orv
