// "orvctl settings DIR", run as the administrator runs it.
#include "TempDir.h"
#include "ToolRun.h"
#include "core/settings/PasswordCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace orv {
namespace {

using test::namesIn;
using test::TempDir;
using test::ToolRun;

ToolRun orvctl(const std::vector<std::string>& args) { return test::runOrvctl(args); }

std::string expectedDefaults(const std::string& dir)
{
    return "[Orv.INI]\nLockProg=0\nLockSMTP=0\nLockFTP=0\nLockFAX=0\nCheckVer=\n"
           "[Orv_PARAM.DAT]\nSensibility=85\nDelta=5\nDifferences=5\nSharpness=0\nAuto=0\nDelay=1\nPause=1\n"
           "Select=0\nDriver=\nScheduler=0\nShellIcon=0\nInfoBulle=1\n"
           "[Orv_IMAGE.DAT]\nFrequency=0\nPrefix=ORV\nFolder=" + dir + "Captures\nDate=1\nQuality=90\nKeepDays=0\n"
           "LastImage=\n"
           "[Orv_ALERTE.DAT]\nBeep=1\nWav=Default sound\nLoop=1\nProgram=0\nWait=1\nEmail=0\nLimit=0\nMaxEmail=1\n"
           "LapsEmail=30\nFTP=0\nLapsFTP=10\nFAX=0\nLimiteFAX=0\nMaxFax=1\nLapsFAX=30\nLog=1\nDevice=1\n"
           "[Orv_PROG.DAT]\nProgram=\nParameter=\nStart=\nWindow=0\nTest=0\n"
           "[Orv_SMTP.DAT]\nHost=\nPort=25\nFrom=\nReply=\nTo=\nCc=\nBcc=\nSubject=\nDate=1\nFiles=1\nNum=5\nTest=0\n"
           "Security=0\nAuth=0\nUser=\nPassword=(empty)\nCAFile=\n"
           "[Orv_FTP.DAT]\nHost=\nPort=21\nUserName=\nPassword=(empty)\nHostDir=\nLowercase=1\nNum=3\ni-Mode=0\n"
           "SendFile=0\nFilename=\nTest=0\nSecurity=0\nPassive=1\nCAFile=\n"
           "[Orv_NET.DAT]\nType=0\nRAS=\nDisconnect=1\nDelay=1\nProxyServer=\nProxyType=1\nSocksServer=\n"
           "SocksPort=1080\nSocksIdent=0\nSocksUser=\nSocksPassword=(empty)\n"
           "[Orv_FAX.DAT]\nIdent=i-Orvalis\nComment=\nImg=6\nPort=0\nDialType=0\nFlow=1\nInit=&E1Q0V1S0=0\n"
           "Quality=1\nPrefix=\nAttempt=3\nDelay=15\nTest=0\nDevice=\n"
           "[Orv_VER.DAT]\nProxy=\nPort=\nProxyIdent=0\nProxyUser=\nProxyPassword=(empty)\n"
           "[Orv_FAX.NUM]\n";
}

TEST(OrvctlSettings, PrintsEveryKeyOfAnEmptyDirectoryWithItsDefaultAndTouchesNothing)
{
    TempDir dir;
    const ToolRun run = orvctl({"settings", dir.path().string()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, expectedDefaults(dir.dir()));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(OrvctlSettings, PrintsTheEffectiveValuesAndNeverAPassword)
{
    TempDir dir;
    const ScrambleKey key;
    dir.write("Orv_PARAM.DAT", "[Setup]\r\nSensibility=0x50\r\nAuto=2\r\n");
    dir.write("Orv_FAX.DAT", "[Setup]\r\nPort=12\r\nIdent=ABCDEFGHIJKLMNOPQRST\r\n");
    dir.write("Orv_FTP.DAT", "[Setup]\r\nUserName=camera\r\nPassword=" + EncodePassword("hunter2", key) + "\r\n");
    dir.write("Orv_NET.DAT", "[Setup]\r\nSocksPassword=" + EncodePassword("s0cks", key) + "\r\nSocksPort=01080\r\n");
    dir.write("Orv_FAX.NUM", "0123 456,+33 1 23\r\n");
    const ToolRun run = orvctl({"settings", dir.dir()});
    EXPECT_EQ(run.exitCode, 0);
    for (const char* line : {"\nSensibility=80\n", "\nAuto=1\n", "\nPort=9\n", "\nIdent=ABCDEFGHIJKLMNOP\n",
                             "\nUserName=camera\n", "\nPassword=(set)\n", "\nSocksPassword=(set)\n",
                             "\nSocksPort=1080\n", "\nProxyPassword=(empty)\n",
                             "[Orv_FAX.NUM]\nNumber1=0123456\nNumber2=+33123\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    for (const std::string& secret :
         std::vector<std::string>{"hunter2", "s0cks", EncodePassword("hunter2", key), EncodePassword("s0cks", key)}) {
        EXPECT_EQ(run.out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(run.err.find(secret), std::string::npos) << secret;
    }
}

TEST(OrvctlSettings, AddressesArePrintedWithTheirPasswordsMasked)
{
    TempDir dir;
    dir.write("Orv_PARAM.DAT", "[Setup]\r\nDriver=http://admin:hunter2@cam.lan/video.mjpg\r\n");
    dir.write("Orv.INI", "[Setup]\r\nCheckVer=http://me:s3c@updates.lan/version.txt\r\n");
    const ToolRun run = orvctl({"settings", dir.dir()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("\nDriver=http://admin:****@cam.lan/video.mjpg\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\nCheckVer=http://me:****@updates.lan/version.txt\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("hunter2"), std::string::npos);
    EXPECT_EQ(run.out.find("s3c"), std::string::npos);
}

TEST(OrvctlSettings, ADamagedFileStillPrintsWithDefaults)
{
    TempDir dir;
    std::mt19937 rng(7);
    std::string garbage(8192, '\0');
    for (auto& c : garbage)
        c = static_cast<char>(rng() & 0xFF);
    for (const char* name : {"Orv.INI", "Orv_PARAM.DAT", "Orv_IMAGE.DAT", "Orv_ALERTE.DAT", "Orv_PROG.DAT",
                             "Orv_SMTP.DAT", "Orv_FTP.DAT", "Orv_NET.DAT", "Orv_VER.DAT", "Orv_FAX.DAT"})
        dir.write(name, garbage);
    const ToolRun run = orvctl({"settings", dir.path().string()});
    EXPECT_EQ(run.exitCode, 0);
    // Only the number list, read from the same garbage, may differ.
    const std::string expected = expectedDefaults(dir.dir());
    EXPECT_EQ(run.out.substr(0, expected.size()), expected);
}

TEST(OrvctlSettings, TheSystemProxyGivesTheDefaultsOfUnsavedConnectionKeys)
{
    TempDir dir;
    const std::vector<std::string> system{"ftp_proxy=http://bob:s3cret@fp.lan:2121", "http_proxy=hp.lan:3128"};
    ToolRun run = test::runOrvctl({"settings", dir.dir()}, system);
    EXPECT_EQ(run.exitCode, 0);
    for (const char* line : {"[Orv_NET.DAT]\nType=1\nRAS=\nDisconnect=1\nDelay=1\nProxyServer=fp.lan\nProxyType=1\n"
                             "SocksServer=fp.lan\nSocksPort=1080\n",
                             "[Orv_VER.DAT]\nProxy=hp.lan\nPort=3128\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\nin\n" << run.out;
    EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(run.out.find("bob"), std::string::npos);

    // Saved values stay; an empty proxy server takes the system's.
    dir.write("Orv_NET.DAT", "[Setup]\r\nType=2\r\nProxyServer=\r\nSocksServer=mine\r\n");
    dir.write("Orv_VER.DAT", "[Setup]\r\nProxy=web\r\nPort=8080\r\n");
    run = test::runOrvctl({"settings", dir.dir()}, system);
    for (const char* line : {"\nType=2\n", "\nProxyServer=fp.lan\n", "\nSocksServer=mine\n", "\nProxy=web\nPort=8080\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
}

TEST(OrvctlSettings, WithoutAFolderTheProgramsOwnIsRead)
{
    // A copy run from the build: the folder of the executables, read only.
    const ToolRun run = orvctl({"settings"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.rfind("[Orv.INI]\n", 0), 0u) << run.out;
    const ToolRun where = orvctl({"where"});
    EXPECT_EQ(where.exitCode, 0) << where.err;
    EXPECT_NE(where.out.find("Copy: run from its own folder\n"), std::string::npos) << where.out;
}

TEST(OrvctlSettings, WrongUsageIsAnError)
{
    TempDir dir;
    dir.write("plain", "x");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"settings", "a", "b"}, "usage"},
        {{"settings", dir.dir(), "--force"}, "usage"},
        {{"settings", (dir.path() / "missing").string()}, "no such folder"},
        {{"settings", (dir.path() / "missing").string(), "--save"}, "no such folder"},
        {{"settings", (dir.path() / "plain").string()}, "not a folder"},
        {{"settings", (dir.path() / "plain").string(), "--save"}, "not a folder"},
    };
    for (const auto& c : cases) {
        const ToolRun run = orvctl(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args.back();
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args.back() << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.args.back();
    }
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"plain"});
}

TEST(OrvctlSettings, SaveWritesEveryFileAsTheDialogsOkDoes)
{
    TempDir dir;
    const ToolRun run = orvctl({"settings", dir.dir(), "--save"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(namesIn(dir.path()),
              (std::vector<std::string>{"Captures", "Orv.INI", "Orv_ALERTE.DAT", "Orv_FAX.DAT", "Orv_FAX.NUM",
                                        "Orv_FTP.DAT", "Orv_IMAGE.DAT", "Orv_NET.DAT", "Orv_PARAM.DAT",
                                        "Orv_PROG.DAT", "Orv_SMTP.DAT", "Orv_VER.DAT"}));
    EXPECT_EQ(dir.read("Orv.INI"), "[Setup]\r\nLockProg=0\r\nLockSMTP=0\r\nLockFTP=0\r\nLockFAX=0\r\n");
    EXPECT_EQ(orvctl({"settings", dir.dir()}).out, expectedDefaults(dir.dir()));
}

// Files as administrators bring them from a Windows installation.
TEST(OrvctlSettings, SaveKeepsWhatMigratedFilesHold)
{
    TempDir dir;
    const ScrambleKey key;
    const std::string ftpPassword = EncodePassword("m\xF6t de passe", key); // Windows-1252
    dir.write("Orv_SMTP.DAT", "[Setup]\rHost=mail.example.com\rSubject=Alarme cam\xE9ra\rTo='a@example.com'\r");
    dir.write("Orv_FTP.DAT", "[Setup]\r\r\nPassword=" + ftpPassword + "\r\r\nHostDir=\"/images \"\r\r\n");
    dir.write("Orv_NET.DAT", "[Setup]\r\nSocksPassword=clear-text\r\n[Setup]\r\nSocksUser=hidden\r\n");
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("[Setup]\r\nIdent=Caf\xE9\r\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    dir.write("Orv_FAX.DAT", utf16);

    const ToolRun run = orvctl({"settings", dir.dir(), "--save"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::string smtp = dir.read("Orv_SMTP.DAT");
    EXPECT_EQ(smtp.rfind("[Setup]\r\nHost=mail.example.com\r\nSubject=Alarme cam\xE9ra\r\nTo='a@example.com'\r\n", 0),
              0u)
        << smtp;
    EXPECT_EQ(smtp.find("Host=", 10), std::string::npos) << "one Host key, read by both programs";
    const std::string ftp = dir.read("Orv_FTP.DAT");
    EXPECT_EQ(ftp.rfind("[Setup]\r\nPassword=" + ftpPassword + "\r\nHostDir=\"/images \"\r\n", 0), 0u) << ftp;
    const std::string net = dir.read("Orv_NET.DAT");
    EXPECT_NE(net.find("\r\nSocksPassword=clear-text\r\n"), std::string::npos) << net;
    EXPECT_EQ(net.find("SocksUser=hidden"), net.rfind("SocksUser=")) << "the second section stays as it was";
    EXPECT_NE(net.find("SocksUser=\r\n"), std::string::npos) << net;
    const std::string fax = dir.read("Orv_FAX.DAT");
    EXPECT_EQ(fax.rfind(utf16, 0), 0u) << "still UTF-16, the identification unchanged";

    // A second save changes nothing.
    std::vector<std::string> before;
    for (const auto& name : namesIn(dir.path()))
        if (name != "Captures")
            before.push_back(dir.read(name));
    ASSERT_EQ(orvctl({"settings", dir.dir(), "--save"}).exitCode, 0);
    std::vector<std::string> after;
    for (const auto& name : namesIn(dir.path()))
        if (name != "Captures")
            after.push_back(dir.read(name));
    EXPECT_EQ(after, before);
}

// Values reach the terminal as the dialog shows them, their control bytes
// escaped rather than obeyed.
TEST(OrvctlSettings, ValuesAreShownWithTheirControlsEscaped)
{
    TempDir dir;
    dir.write("Orv_SMTP.DAT", "[Setup]\r\nHost=mail.example.com\x1b[2J\r\n"
                              "Subject=\x1b]0;pwned\x07" "Cam\xC3\xA9ra \xC2\x9B\x7F\x01\r\n");
    dir.write("Orv_FTP.DAT", "[Setup]\r\nHostDir=/cam\xE9ra\r\n"); // Windows-1252
    const ToolRun run = orvctl({"settings", dir.dir()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(test::inOrder(run.out, {"[Orv_SMTP.DAT]\nHost=mail.example.com\\x1b[2J\n",
                                  "\nSubject=\\x1b]0;pwned\\x07Cam\xC3\xA9ra \\xc2\\x9b\\x7f\\x01\n",
                                  "[Orv_FTP.DAT]\n", "\nHostDir=/cam\xC3\xA9ra\n"}))
        << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

TEST(OrvctlSettings, AFileThatCannotBeReadIsNamedAndNeverReplaced)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("Orv_PROG.DAT").c_str(), 0600), 0);
    dir.write("Orv_MSG.DAT", std::string((1 << 20) + 1, 'm'));

    const ToolRun print = orvctl({"settings", dir.dir()});
    EXPECT_EQ(print.exitCode, 0);
    EXPECT_EQ(print.out, expectedDefaults(dir.dir()));
    EXPECT_NE(print.err.find(dir.dir() + "Orv_PROG.DAT: not a regular file"), std::string::npos) << print.err;
    EXPECT_NE(print.err.find(dir.dir() + "Orv_MSG.DAT: too big"), std::string::npos) << print.err;

    const ToolRun save = orvctl({"settings", dir.dir(), "--save"});
    EXPECT_EQ(save.exitCode, 1);
    EXPECT_NE(save.err.find("Ne peut \xC3\xA9" "crire dans " + dir.dir() + "Orv_PROG.DAT\n"), std::string::npos)
        << save.err;
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("Orv_PROG.DAT")));
    EXPECT_EQ(dir.read("Orv_MSG.DAT").size(), (1u << 20) + 1);
}

} // namespace
} // namespace orv
