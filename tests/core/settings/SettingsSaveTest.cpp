#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace orv {
namespace {

using test::namesIn;
using test::ProgramDir;
namespace fs = std::filesystem;

std::string lines(std::initializer_list<std::string> keys)
{
    std::string out = "[Setup]\r\n";
    for (const auto& k : keys)
        out += k + "\r\n";
    return out;
}

TEST(SettingsSave, FirstSaveWritesEveryKeyInItsOrder)
{
    ProgramDir p;
    p.load().save(p.files, ScrambleKey(), false);

    EXPECT_EQ(namesIn(p.dir.path()),
              (std::vector<std::string>{"Captures", "Orv_ALERTE.DAT", "Orv_FAX.DAT", "Orv_FAX.NUM", "Orv_FTP.DAT",
                                        "Orv_IMAGE.DAT", "Orv_NET.DAT", "Orv_PARAM.DAT", "Orv_PROG.DAT",
                                        "Orv_SMTP.DAT", "Orv_VER.DAT"}))
        << "nine settings files and the number list; no message file, no Orv.INI";
    EXPECT_EQ(p.read(SettingsFile::FaxNumbers), "\r\n");

    using F = SettingsFile;
    EXPECT_EQ(p.read(F::Param), lines({"Sensibility=85", "Delta=5", "Differences=5", "Sharpness=0", "Auto=0",
                                       "Delay=1", "Pause=1", "Select=0", "Driver=", "Scheduler=0", "ShellIcon=0"}));
    EXPECT_EQ(p.read(F::Image), lines({"Frequency=0", "Prefix=ORV", "Folder=" + p.dir.dir() + "Captures", "Date=1",
                                       "Quality=90"}));
    EXPECT_EQ(p.read(F::Alerte), lines({"Beep=1", "Wav=Default sound", "Loop=1", "Program=0", "Wait=1", "Email=0",
                                        "Limit=0", "MaxEmail=1", "LapsEmail=30", "FTP=0", "LapsFTP=10", "FAX=0",
                                        "LimiteFAX=0", "MaxFax=1", "LapsFAX=30", "Log=1", "Device=1"}));
    EXPECT_EQ(p.read(F::Prog), lines({"Program=", "Parameter=", "Start=", "Window=0", "Test=0"}));
    EXPECT_EQ(p.read(F::Net), lines({"Type=0", "RAS=", "Disconnect=1", "Delay=1", "ProxyServer=", "ProxyType=1",
                                     "SocksServer=", "SocksPort=1080", "SocksIdent=0", "SocksUser=",
                                     "SocksPassword="}));
    EXPECT_EQ(p.read(F::Smtp), lines({"Host=", "Port=25", "From=", "Reply=", "To=", "Cc=", "Bcc=", "Subject=",
                                      "Date=1", "Files=1", "Num=5", "Test=0"}));
    EXPECT_EQ(p.read(F::Ftp), lines({"Host=", "Port=21", "UserName=", "Password=", "HostDir=", "Lowercase=1",
                                     "Num=3", "i-Mode=0", "SendFile=0", "Filename=", "Test=0"}));
    EXPECT_EQ(p.read(F::Fax), lines({"Ident=i-Orvalis", "Comment=", "Img=6", "Port=0", "DialType=0", "Flow=1",
                                     "Init=&E1Q0V1S0=0", "Quality=1", "Prefix=", "Attempt=3", "Delay=15", "Test=0",
                                     "Device="}));
    EXPECT_EQ(p.read(F::Ver), lines({"Proxy=", "Port=", "ProxyIdent=0", "ProxyUser=", "ProxyPassword="}));
}

TEST(SettingsSave, ALoadedSaveLoadsBackTheSame)
{
    ProgramDir p;
    p.dir.write("run.sh", "#!/bin/sh\n");
    AllSettings a = p.load();
    a.param.sensibility = 12;
    a.param.driver = "/dev/video1";
    a.image.prefix = "CAM";
    a.alerte.lapsFax = 45;
    a.prog.program = p.dir.dir() + "run.sh";
    a.prog.start = "/srv";
    a.prog.parameter = "\"-f a b\"";
    a.prog.test = true;
    a.net.type = 2;
    a.net.socksPassword = "s3cret";
    a.smtp.subject = "  Alarm \"now\"  ";
    a.smtp.reply = "reply@example.com";
    a.smtp.test = true;
    a.ftp.password = "\"quoted\"";
    a.fax.ident = "0123";
    a.fax.test = true;
    a.ver.proxyUser = "u";
    a.faxNumbers = {"0123", "+33 1"};
    a.message = "Hello\nWorld";
    a.save(p.files, ScrambleKey(), true);

    const AllSettings back = p.load();
    EXPECT_EQ(test::dumpAll(back), test::dumpAll(a));
    EXPECT_EQ(back.faxNumbers, (std::vector<std::string>{"0123", "+331"}));
    EXPECT_EQ(back.message, "Hello\nWorld");
}

TEST(SettingsSave, UnknownKeysAndSectionsStay)
{
    ProgramDir p;
    p.write(SettingsFile::Param, "; scanner notes\r\n[Video]\r\nWidth=640\r\n[Setup]\r\nSensibility=60\r\n"
                                 "ScannerOnly=7\r\n");
    AllSettings a = p.load();
    a.param.sensibility = 70;
    a.save(p.files, ScrambleKey(), false);
    const std::string bytes = p.read(SettingsFile::Param);
    EXPECT_EQ(bytes.rfind("; scanner notes\r\n[Video]\r\nWidth=640\r\n[Setup]\r\nSensibility=70\r\nScannerOnly=7\r\n"
                          "Delta=5\r\n",
                          0),
              0u)
        << bytes;
}

TEST(SettingsSave, PasswordFilesAreOwnerOnly)
{
    ProgramDir p;
    const mode_t previous = ::umask(022);
    p.load().save(p.files, ScrambleKey(), true);
    ::umask(previous);
    for (auto f : {SettingsFile::Ftp, SettingsFile::Net, SettingsFile::Ver})
        EXPECT_EQ(fs::status(p.path(f)).permissions(), fs::perms(0600)) << settingsFileName(f);
    for (auto f : {SettingsFile::Param, SettingsFile::Smtp, SettingsFile::Fax, SettingsFile::FaxNumbers,
                   SettingsFile::Message})
        EXPECT_EQ(fs::status(p.path(f)).permissions(), fs::perms(0644)) << settingsFileName(f);
}

TEST(SettingsSave, StopsAtTheFirstRefusedFile)
{
    using F = SettingsFile;
    // The save order; a refusal at one file leaves every later one unwritten.
    const F order[] = {F::Param, F::Image, F::Alerte, F::Prog, F::Smtp, F::Ftp, F::Net, F::Fax, F::Ver,
                       F::Message, F::FaxNumbers};
    for (std::size_t refused = 0; refused < std::size(order); ++refused) {
        ProgramDir p;
        AllSettings a = p.load();
        fs::create_directories(fs::path(p.path(order[refused])) / "blocked");
        try {
            a.save(p.files, ScrambleKey(), true);
            ADD_FAILURE() << "no error for " << settingsFileName(order[refused]);
        } catch (const SettingsWriteError& e) {
            EXPECT_EQ(std::string(e.what()), "Ne peut \xC3\xA9" "crire dans " + p.path(order[refused]));
        }
        for (std::size_t i = 0; i < std::size(order); ++i) {
            if (i == refused)
                continue;
            EXPECT_EQ(fs::is_regular_file(p.path(order[i])), i < refused)
                << settingsFileName(order[i]) << " when " << settingsFileName(order[refused]) << " is refused";
        }
    }
}

TEST(SettingsSave, TheMessageIsWrittenOnlyWhenChanged)
{
    ProgramDir p;
    AllSettings a = p.load();
    a.message = "typed";
    a.save(p.files, ScrambleKey(), false);
    EXPECT_FALSE(p.dir.exists("Orv_MSG.DAT"));
    a.save(p.files, ScrambleKey(), true);
    EXPECT_EQ(p.read(SettingsFile::Message), "typed\r\n");
}

} // namespace
} // namespace orv
