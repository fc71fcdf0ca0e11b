#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
        {files.scanLog(), "/opt/orvalis/Orv_SCAN.LOG"},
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

TEST(SettingsFileSet, LongPathsAreNeverCut)
{
    const std::string dir = "/" + std::string(247, 'd') + "/"; // 249 characters
    const std::string temp = "/" + std::string(300, 't');
    const SettingsFileSet files(dir + "orvsetup", temp);
    EXPECT_EQ(files[SettingsFile::Ini], dir + "Orv.INI");
    EXPECT_EQ(files[SettingsFile::Fax], dir + "Orv_FAX.DAT");
    EXPECT_EQ(files[SettingsFile::FaxNumbers], dir + "Orv_FAX.NUM");
    EXPECT_EQ(files.schedule(), dir + "Orv_SCHEDULE.DAT");
    EXPECT_EQ(files.tmpBmp(), temp + "/~ORV_TMP.BMP");
}

TEST(SettingsFileSet, AProgramDirectoryDeepDownKeepsEveryFileApart)
{
    using F = SettingsFile;
    test::ProgramDir shallow;
    std::string deep = shallow.dir.dir();
    while (deep.size() < 300)
        deep += std::string(60, 'n') + "/";
    std::filesystem::create_directories(deep);
    const SettingsFileSet files(deep + "orvsetup", "/tmp");
    const SystemDefaults none;
    const LoadContext ctx{files, none, ScrambleKey()};
    AllSettings a = AllSettings::load(ctx);
    a.fax.ident = "deep";
    a.faxNumbers = {"0123"};
    a.save(files, ScrambleKey(), false);
    EXPECT_EQ(AllSettings::load(ctx).fax.ident, "deep");
    EXPECT_EQ(AllSettings::load(ctx).faxNumbers, std::vector<std::string>{"0123"});
    EXPECT_EQ(test::readFile(files[F::FaxNumbers]), "0123\r\n");

    // A path the system refuses reads as missing and its write gives the
    // usual error naming the whole path.
    std::string tooLong = deep;
    while (tooLong.size() < 5000)
        tooLong += std::string(200, 'x') + "/";
    const SettingsFileSet refused(tooLong + "orvsetup", "/tmp");
    const LoadContext refusedCtx{refused, none, ScrambleKey(), false};
    const AllSettings defaults = AllSettings::load(refusedCtx);
    EXPECT_EQ(defaults.fax.ident, "i-Orvalis");
    try {
        defaults.save(refused, ScrambleKey(), false);
        ADD_FAILURE() << "the save was not refused";
    } catch (const SettingsWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "Ne peut \xC3\xA9" "crire dans " + refused[F::Param]);
    }
}

} // namespace
} // namespace orv
