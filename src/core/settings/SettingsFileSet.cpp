#include "SettingsFileSet.h"

#include <cstdlib>

namespace orv {

namespace {

constexpr const char* kSuffixes[] = {
    nullptr, ".INI", "_PARAM.DAT", "_IMAGE.DAT", "_ALERTE.DAT", "_PROG.DAT", "_SMTP.DAT", "_FTP.DAT",
    "_NET.DAT", "_VER.DAT", "_FAX.DAT", "_FAX.NUM", "_MSG.DAT", "_RAS.LOG", "_SMTP.LOG",
};
static_assert(std::size(kSuffixes) == static_cast<std::size_t>(SettingsFile::Count));

constexpr const char* kHelpFile = "OrvEN32.html";

std::string withSlash(std::string dir)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

std::string settingsFileName(SettingsFile f)
{
    if (f == SettingsFile::Help)
        return kHelpFile;
    return std::string("Orv") + kSuffixes[static_cast<std::size_t>(f)];
}

std::string SettingsFileSet::systemTempDir()
{
    const char* t = std::getenv("TMPDIR");
    if (t && *t)
        return t;
    return "/tmp";
}

SettingsFileSet::SettingsFileSet(const std::string& programPath, const std::string& tempDir)
{
    const auto slash = programPath.rfind('/');
    // Paths are never cut: a cut path names another file (Orv_FAX.NUM and
    // Orv_FAX.DAT would both become ".../Orv_FAX."). A path the system
    // refuses reads as missing and its write gives the usual error.
    const std::string dir = slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1);
    // The program directory without its trailing separator + "/Captures".
    // A program path without a folder leaves it relative, not at the root.
    std::string base = dir;
    if (base.size() > 1 && base.back() == '/')
        base.pop_back();
    else if (base == "/")
        base.clear();
    form(dir, dir, dir.empty() ? std::string("Captures") : base + "/Captures", tempDir);
}

SettingsFileSet::SettingsFileSet(const ProgramLocation& location, const std::string& tempDir)
{
    form(withSlash(location.programDir), withSlash(location.dataDir), location.picturesDir, tempDir);
}

void SettingsFileSet::form(const std::string& programDir, const std::string& dataDir, const std::string& captures,
                           const std::string& tempDir)
{
    m_programDir = programDir;
    m_tempDir = tempDir.empty() ? m_programDir : withSlash(tempDir);

    const auto orv = [&](const char* suffix) { return m_programDir + "Orv" + suffix; };
    m_table[0] = dataDir + kHelpFile;
    for (std::size_t i = 1; i < m_table.size(); ++i)
        m_table[i] = orv(kSuffixes[i]);
    m_ftpLog = orv("_FTP.LOG");
    m_exeLog = orv("_EXE.LOG");
    m_soundLog = orv("_SOUND.LOG");
    m_faxLog = orv("_FAX.LOG");
    m_scanLog = orv("_SCAN.LOG");
    m_defVid = orv("_DEF.VID");
    m_userVid = orv("_USER.VID");
    m_schedule = orv("_SCHEDULE.DAT");
    m_tmpBmp = m_tempDir + "~ORV_TMP.BMP";
    m_iModeTmp = m_tempDir + "ORV_iMODE_TMP.jpg";
    m_versionFile = m_programDir + "version.txt";
    m_faxTempBmp = m_programDir + "FAXTEMP.BMP";
    m_captures = captures;
}

} // namespace orv
