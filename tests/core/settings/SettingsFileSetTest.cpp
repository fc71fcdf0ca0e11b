#include "core/settings/SettingsFileSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orv {
namespace {

TEST(SettingsFileSet, TableKeepsItsOrderAndNames)
{
    const char* names[] = {
        "OrvEN32.html",  "Orv.INI",      "Orv_PARAM.DAT", "Orv_IMAGE.DAT", "Orv_ALERTE.DAT",
        "Orv_PROG.DAT",  "Orv_SMTP.DAT", "Orv_FTP.DAT",   "Orv_NET.DAT",   "Orv_VER.DAT",
        "Orv_FAX.DAT",   "Orv_FAX.NUM",  "Orv_MSG.DAT",   "Orv_RAS.LOG",   "Orv_SMTP.LOG",
    };
    static_assert(std::size(names) == static_cast<std::size_t>(SettingsFile::Count));
    const SettingsFileSet files("/opt/orvalis/orvsetup", "/var/tmp");
    EXPECT_EQ(files.programDir(), "/opt/orvalis/");
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const auto f = static_cast<SettingsFile>(i);
        EXPECT_EQ(settingsFileName(f), names[i]);
        EXPECT_EQ(files[f], std::string("/opt/orvalis/") + names[i]);
    }
    const std::pair<std::string, std::string> singles[] = {
        {files.ftpLog(), "/opt/orvalis/Orv_FTP.LOG"},
        {files.exeLog(), "/opt/orvalis/Orv_EXE.LOG"},
        {files.soundLog(), "/opt/orvalis/Orv_SOUND.LOG"},
        {files.faxLog(), "/opt/orvalis/Orv_FAX.LOG"},
        {files.defVid(), "/opt/orvalis/Orv_DEF.VID"},
        {files.userVid(), "/opt/orvalis/Orv_USER.VID"},
        {files.schedule(), "/opt/orvalis/Orv_SCHEDULE.DAT"},
        {files.versionFile(), "/opt/orvalis/version.txt"},
        {files.faxTempBmp(), "/opt/orvalis/FAXTEMP.BMP"},
        {files.tmpBmp(), "/var/tmp/~ORV_TMP.BMP"},
        {files.iModeTmp(), "/var/tmp/ORV_iMODE_TMP.jpg"},
        {files.capturesDir(), "/opt/orvalis/Captures"},
    };
    for (const auto& [path, expected] : singles)
        EXPECT_EQ(path, expected);
}

TEST(SettingsFileSet, ProgramAtTheRootDoublesNoSlash)
{
    const SettingsFileSet files("/orvsetup", "/tmp/");
    EXPECT_EQ(files.programDir(), "/");
    EXPECT_EQ(files[SettingsFile::Ini], "/Orv.INI");
    EXPECT_EQ(files[SettingsFile::Help], "/OrvEN32.html");
    EXPECT_EQ(files.capturesDir(), "/Captures");
    EXPECT_EQ(files.tmpBmp(), "/tmp/~ORV_TMP.BMP");
}

TEST(SettingsFileSet, AProgramPathWithoutAFolderKeepsEverythingRelative)
{
    const SettingsFileSet files("orvsetup", "");
    EXPECT_EQ(files.programDir(), "");
    EXPECT_EQ(files[SettingsFile::Ini], "Orv.INI");
    EXPECT_EQ(files.capturesDir(), "Captures");
    EXPECT_EQ(files.tmpBmp(), "~ORV_TMP.BMP");
}

TEST(SettingsFileSet, AnEmptyTemporaryDirectoryMeansTheProgramDirectory)
{
    const SettingsFileSet files("/opt/orv/orvsetup", "");
    EXPECT_EQ(files.tmpBmp(), "/opt/orv/~ORV_TMP.BMP");
    EXPECT_EQ(files.iModeTmp(), "/opt/orv/ORV_iMODE_TMP.jpg");
}

TEST(SettingsFileSet, SystemTemporaryDirectoryIsTmpdirElseTmp)
{
    const char* saved = std::getenv("TMPDIR");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TMPDIR", "/scratch/t", 1);
    EXPECT_EQ(SettingsFileSet::systemTempDir(), "/scratch/t");
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(SettingsFileSet::systemTempDir(), "/tmp");
    ::unsetenv("TMPDIR");
    EXPECT_EQ(SettingsFileSet::systemTempDir(), "/tmp");
    if (previous)
        ::setenv("TMPDIR", previous->c_str(), 1);
}

TEST(SettingsFileSet, PathsAreCutAt255Characters)
{
    const std::string dir = "/" + std::string(247, 'd') + "/"; // 249 characters
    const SettingsFileSet files(dir + "orvsetup", std::string(300, 't'));
    EXPECT_EQ(files[SettingsFile::Ini], dir + "Orv.IN");
    EXPECT_EQ(files[SettingsFile::Alerte], (dir + "Orv_ALERTE.DAT").substr(0, 255));
    EXPECT_EQ(files.schedule().size(), 255u);
    EXPECT_EQ(files.tempDir().size(), 255u);
    EXPECT_EQ(files.tmpBmp().size(), 255u);
    EXPECT_EQ(files[SettingsFile::Param].size(), 255u);
}

} // namespace
} // namespace orv
