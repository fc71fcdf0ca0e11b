#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace orv {
namespace {

using test::FakeSystemDefaults;
using test::ProgramDir;
namespace fs = std::filesystem;

TEST(SettingsKeys, FirstRunShowsTheDefaults)
{
    ProgramDir p;
    const AllSettings a = p.load();

    EXPECT_EQ(a.param.sensibility, 85);
    EXPECT_EQ(a.param.delta, 5);
    EXPECT_EQ(a.param.sharpness, 0);
    EXPECT_FALSE(a.param.autoStart);
    EXPECT_EQ(a.param.delay, 1);
    EXPECT_TRUE(a.param.pause);
    EXPECT_TRUE(a.param.infoBulle);
    EXPECT_EQ(a.image.quality, 90);
    EXPECT_EQ(a.image.prefix, "ORV");
    EXPECT_TRUE(a.image.date);
    EXPECT_EQ(a.image.folder, p.dir.dir() + "Captures");
    EXPECT_TRUE(fs::is_directory(p.dir.file("Captures"))) << "the pictures folder is created";
    EXPECT_TRUE(a.alerte.beep);
    EXPECT_EQ(a.alerte.wav, "Default sound");
    EXPECT_TRUE(a.alerte.loop);
    EXPECT_EQ(a.alerte.lapsEmail, 30);
    EXPECT_EQ(a.alerte.lapsFtp, 10);
    EXPECT_EQ(a.alerte.lapsFax, 30);
    EXPECT_EQ(a.alerte.maxEmail, 1);
    EXPECT_EQ(a.alerte.maxFax, 1);
    EXPECT_TRUE(a.alerte.device);
    EXPECT_TRUE(a.alerte.log);
    EXPECT_EQ(a.smtp.port, "25");
    EXPECT_EQ(a.ftp.port, "21");
    EXPECT_EQ(a.net.socksPort, "1080");
    EXPECT_EQ(a.net.type, 0);
    EXPECT_EQ(a.net.proxyType, 1);
    EXPECT_EQ(a.fax.ident, "i-Orvalis");
    EXPECT_EQ(a.fax.img, 6);
    EXPECT_EQ(a.fax.attempt, 3);
    EXPECT_EQ(a.fax.delay, 15);
    EXPECT_EQ(a.fax.init, "&E1Q0V1S0=0");
    EXPECT_FALSE(a.prog.test);
    EXPECT_FALSE(a.smtp.test);
    EXPECT_FALSE(a.ftp.test);
    EXPECT_FALSE(a.fax.test);
    EXPECT_TRUE(a.faxNumbers.empty());
    EXPECT_EQ(a.message, std::nullopt);
    // Loading reads; only the pictures folder appears.
    EXPECT_EQ(std::distance(fs::directory_iterator(p.dir.path()), fs::directory_iterator()), 1);
    // The defaults without any file are what a first load gives.
    EXPECT_EQ(test::dumpAll(AllSettings::defaults(p.context(p.none))), test::dumpAll(a));
}

// One stored value, the file it is in, and what the dialog then shows.
struct IntegerCase {
    SettingsFile file;
    const char* key;
    const char* stored;
    std::function<int(const AllSettings&)> loaded;
    int expected;
};

TEST(SettingsKeys, IntegersAreParsedAndClamped)
{
    using F = SettingsFile;
    const IntegerCase cases[] = {
        {F::Param, "Sensibility", "0x50", [](auto& a) { return a.param.sensibility; }, 80},
        {F::Param, "Sensibility", "abc", [](auto& a) { return a.param.sensibility; }, 85},
        {F::Param, "Sensibility", "150", [](auto& a) { return a.param.sensibility; }, 100},
        {F::Param, "Sensibility", "-4", [](auto& a) { return a.param.sensibility; }, 0},
        {F::Param, "Differences", "101", [](auto& a) { return a.param.delta; }, 100},
        {F::Param, "Sharpness", "6", [](auto& a) { return a.param.sharpness; }, 5},
        {F::Param, "Delay", "61", [](auto& a) { return a.param.delay; }, 60},
        {F::Param, "Delay", "0", [](auto& a) { return a.param.delay; }, 0},
        {F::Image, "Frequency", "6", [](auto& a) { return a.image.frequency; }, 5},
        {F::Image, "Quality", "101", [](auto& a) { return a.image.quality; }, 100},
        {F::Image, "KeepDays", "3651", [](auto& a) { return a.image.keepDays; }, 3650},
        {F::Image, "KeepDays", "-1", [](auto& a) { return a.image.keepDays; }, 0},
        {F::Alerte, "MaxEmail", "0", [](auto& a) { return a.alerte.maxEmail; }, 1},
        {F::Alerte, "MaxEmail", "51", [](auto& a) { return a.alerte.maxEmail; }, 50},
        {F::Alerte, "LapsEmail", "121", [](auto& a) { return a.alerte.lapsEmail; }, 120},
        {F::Alerte, "LapsFTP", "0", [](auto& a) { return a.alerte.lapsFtp; }, 1},
        {F::Alerte, "MaxFax", "101", [](auto& a) { return a.alerte.maxFax; }, 100},
        {F::Alerte, "LapsFAX", "5", [](auto& a) { return a.alerte.lapsFax; }, 10},
        {F::Alerte, "LapsFAX", "121", [](auto& a) { return a.alerte.lapsFax; }, 120},
        {F::Prog, "Window", "3", [](auto& a) { return a.prog.window; }, 2},
        {F::Net, "Type", "3", [](auto& a) { return a.net.type; }, 2},
        {F::Net, "Delay", "0", [](auto& a) { return a.net.delay; }, 1},
        {F::Net, "Delay", "6", [](auto& a) { return a.net.delay; }, 5},
        {F::Net, "ProxyType", "5", [](auto& a) { return a.net.proxyType; }, 4},
        {F::Smtp, "Num", "1", [](auto& a) { return a.smtp.num; }, 2},
        {F::Smtp, "Num", "21", [](auto& a) { return a.smtp.num; }, 20},
        {F::Ftp, "Num", "1", [](auto& a) { return a.ftp.num; }, 2},
        {F::Ftp, "Num", "0x14", [](auto& a) { return a.ftp.num; }, 20},
        {F::Fax, "Img", "0", [](auto& a) { return a.fax.img; }, 1},
        {F::Fax, "Img", "7", [](auto& a) { return a.fax.img; }, 6},
        {F::Fax, "Port", "12", [](auto& a) { return a.fax.port; }, 9},
        {F::Fax, "DialType", "2", [](auto& a) { return a.fax.dialType; }, 1},
        {F::Fax, "Flow", "4", [](auto& a) { return a.fax.flow; }, 3},
        {F::Fax, "Quality", "3", [](auto& a) { return a.fax.quality; }, 2},
        {F::Fax, "Attempt", "6", [](auto& a) { return a.fax.attempt; }, 5},
        {F::Fax, "Delay", "361", [](auto& a) { return a.fax.delay; }, 360},
        {F::Fax, "Delay", "12ab", [](auto& a) { return a.fax.delay; }, 15},
    };
    for (const auto& c : cases) {
        ProgramDir p;
        p.write(c.file, std::string("[Setup]\r\n") + c.key + "=" + c.stored + "\r\n");
        EXPECT_EQ(c.loaded(p.load()), c.expected) << settingsFileName(c.file) << " " << c.key << "=" << c.stored;
    }
}

struct TextCase {
    SettingsFile file;
    std::string content; // after "[Setup]"
    std::function<std::string(const AllSettings&)> loaded;
    std::string expected;
};

TEST(SettingsKeys, TextRules)
{
    using F = SettingsFile;
    const TextCase cases[] = {
        {F::Smtp, "Port=abc", [](auto& a) { return a.smtp.port; }, "25"},
        {F::Smtp, "Port=0025", [](auto& a) { return a.smtp.port; }, "25"},
        {F::Smtp, "Port=587", [](auto& a) { return a.smtp.port; }, "587"},
        {F::Ftp, "Port=", [](auto& a) { return a.ftp.port; }, "21"},
        {F::Ftp, "Port=2121", [](auto& a) { return a.ftp.port; }, "2121"},
        {F::Net, "SocksPort=01080", [](auto& a) { return a.net.socksPort; }, "1080"},
        {F::Net, "SocksPort=x1080", [](auto& a) { return a.net.socksPort; }, "1080"},
        {F::Net, "SocksPort=9050", [](auto& a) { return a.net.socksPort; }, "9050"},
        {F::Image, "Prefix=a:b/c d", [](auto& a) { return a.image.prefix; }, "abc"},
        {F::Image, "Prefix=ABCDE", [](auto& a) { return a.image.prefix; }, "ABC"},
        {F::Image, "Prefix=*\\", [](auto& a) { return a.image.prefix; }, ""},
        {F::Image, "Prefix=", [](auto& a) { return a.image.prefix; }, ""},
        {F::Image, "Other=1", [](auto& a) { return a.image.prefix; }, "ORV"},
        {F::Image, "Prefix=\xC3\xA9t\xC3\xA9s", [](auto& a) { return a.image.prefix; }, "\xC3\xA9t\xC3\xA9"},
        {F::Fax, "Ident=ABCDEFGHIJKLMNOPQRST", [](auto& a) { return a.fax.ident; }, "ABCDEFGHIJKLMNOP"},
        {F::Fax, "Ident=", [](auto& a) { return a.fax.ident; }, ""},
        {F::Fax, "Init=", [](auto& a) { return a.fax.init; }, ""},
        {F::Smtp, "From=me@example.com", [](auto& a) { return a.smtp.reply; }, "me@example.com"},
        {F::Smtp, "From=me@example.com\r\nReply=", [](auto& a) { return a.smtp.reply; }, "me@example.com"},
        {F::Smtp, "From=me@example.com\r\nReply=r@example.com", [](auto& a) { return a.smtp.reply; },
         "r@example.com"},
        {F::Prog, "Parameter=-f /home/me/my file.txt", [](auto& a) { return a.prog.parameter; },
         "\"-f /home/me/my file.txt\""},
        {F::Prog, "Parameter=\"-f /a b\"", [](auto& a) { return a.prog.parameter; }, "\"-f /a b\""},
        {F::Prog, "Parameter=-v", [](auto& a) { return a.prog.parameter; }, "-v"},
        {F::Param, "Driver=", [](auto& a) { return a.param.driver; }, ""},
        {F::Param, "Driver=/dev/video0", [](auto& a) { return a.param.driver; }, "/dev/video0"},
    };
    for (const auto& c : cases) {
        ProgramDir p;
        p.write(c.file, "[Setup]\r\n" + c.content + "\r\n");
        EXPECT_EQ(c.loaded(p.load()), c.expected) << settingsFileName(c.file) << ": " << c.content;
    }
}

TEST(SettingsKeys, ABooleanStoredAsTwoReadsTrueAndIsWrittenAsOne)
{
    ProgramDir p;
    p.write(SettingsFile::Ftp, "[Setup]\r\ni-Mode=2\r\n");
    p.write(SettingsFile::Alerte, "[Setup]\r\nBeep=0x0\r\nEmail=7\r\n");
    AllSettings a = p.load();
    EXPECT_TRUE(a.ftp.iMode);
    EXPECT_FALSE(a.alerte.beep);
    EXPECT_TRUE(a.alerte.email);
    a.save(p.files, ScrambleKey(), false);
    EXPECT_EQ(ProfileFile::load(p.path(SettingsFile::Ftp)).value("Setup", "i-Mode"), "1");
    EXPECT_EQ(ProfileFile::load(p.path(SettingsFile::Alerte)).value("Setup", "Email"), "1");
    EXPECT_EQ(ProfileFile::load(p.path(SettingsFile::Alerte)).value("Setup", "Beep"), "0");
}

TEST(SettingsKeys, DifferencesRoundTripsThroughBothKeys)
{
    struct Case {
        std::string stored;
        int expected;
    };
    const Case cases[] = {
        {"Delta=30", 30},                    // written by older versions
        {"Differences=20", 20},
        {"Delta=30\r\nDifferences=20", 20},  // "Differences" first
        {"Delta=300", 100},
        {"Delta=abc", 5},
    };
    for (const auto& c : cases) {
        ProgramDir p;
        p.write(SettingsFile::Param, "[Setup]\r\n" + c.stored + "\r\n");
        EXPECT_EQ(p.load().param.delta, c.expected) << c.stored;
    }

    ProgramDir p;
    AllSettings a = p.load();
    a.param.delta = 42;
    a.save(p.files, ScrambleKey(), false);
    const auto f = ProfileFile::load(p.path(SettingsFile::Param));
    EXPECT_EQ(f.value("Setup", "Delta"), "42");
    EXPECT_EQ(f.value("Setup", "Differences"), "42");
    EXPECT_EQ(p.load().param.delta, 42);
}

TEST(SettingsKeys, FileAndFolderRules)
{
    ProgramDir p;
    const std::string tools = p.dir.dir() + "tools";
    fs::create_directories(tools);
    p.dir.write("tools/run.sh", "#!/bin/sh\n");
    p.dir.write("alarm.wav", "RIFF");
    p.dir.write("page.html", "<html>");
    p.dir.write("IMG0001.jpg", "jpeg");
    const std::string pictures = p.dir.dir() + "pictures";
    fs::create_directories(pictures);

    struct Case {
        const char* what;
        SettingsFile file;
        std::string content;
        std::function<std::string(const AllSettings&)> loaded;
        std::string expected;
    };
    using F = SettingsFile;
    const std::string d = p.dir.dir();
    const Case cases[] = {
        {"existing sound", F::Alerte, "Wav=" + d + "alarm.wav", [](auto& a) { return a.alerte.wav; }, d + "alarm.wav"},
        {"missing sound", F::Alerte, "Wav=" + d + "gone.wav", [](auto& a) { return a.alerte.wav; }, "Default sound"},
        {"sound is a folder", F::Alerte, "Wav=" + d + "tools", [](auto& a) { return a.alerte.wav; }, "Default sound"},
        {"empty sound", F::Alerte, "Wav=", [](auto& a) { return a.alerte.wav; }, "Default sound"},
        {"program", F::Prog, "Program=" + d + "tools/run.sh\r\nStart=/srv",
         [](auto& a) { return a.prog.program + "|" + a.prog.start; }, d + "tools/run.sh|/srv"},
        {"program without start folder", F::Prog, "Program=" + d + "tools/run.sh\r\nStart=",
         [](auto& a) { return a.prog.program + "|" + a.prog.start; }, d + "tools/run.sh|" + d + "tools"},
        {"missing program", F::Prog, "Program=" + d + "gone\r\nStart=/srv\r\nParameter=-x",
         [](auto& a) { return a.prog.program + "|" + a.prog.start + "|" + a.prog.parameter; }, "||-x"},
        {"existing page", F::Ftp, "Filename=" + d + "page.html", [](auto& a) { return a.ftp.filename; },
         d + "page.html"},
        {"missing page", F::Ftp, "Filename=" + d + "gone.html", [](auto& a) { return a.ftp.filename; }, ""},
        {"existing folder", F::Image, "Folder=" + pictures, [](auto& a) { return a.image.folder; }, pictures},
        {"missing folder", F::Image, "Folder=/nonexistent/pics", [](auto& a) { return a.image.folder; },
         d + "Captures"},
        {"folder is a file", F::Image, "Folder=" + d + "page.html", [](auto& a) { return a.image.folder; },
         d + "Captures"},
        {"last picture", F::Image, "LastImage=" + d + "IMG0001.jpg", [](auto& a) { return a.image.lastImage; },
         d + "IMG0001.jpg"},
        {"last picture gone", F::Image, "LastImage=" + d + "IMG0002.jpg",
         [](auto& a) { return a.image.lastImage; }, ""},
    };
    for (const auto& c : cases) {
        p.write(c.file, "[Setup]\r\n" + c.content + "\r\n");
        EXPECT_EQ(c.loaded(p.load()), c.expected) << c.what;
        fs::remove(p.path(c.file));
    }
}

TEST(SettingsKeys, PicturesFolderIsCreatedWithItsParentsOnlyWhenAsked)
{
    test::TempDir dir;
    const SettingsFileSet files(dir.dir() + "a/b/orvsetup", "");
    SystemDefaults none;
    LoadContext look{files, none, ScrambleKey(), false};
    EXPECT_EQ(AllSettings::load(look).image.folder, dir.dir() + "a/b/Captures");
    EXPECT_FALSE(fs::exists(dir.file("a"))) << "a read-only look leaves the disk alone";

    LoadContext dialog{files, none, ScrambleKey(), true};
    EXPECT_EQ(AllSettings::load(dialog).image.folder, dir.dir() + "a/b/Captures");
    EXPECT_TRUE(fs::is_directory(dir.file("a/b/Captures")));

    // Cannot be created: the field stays empty.
    dir.write("c", "a file");
    const SettingsFileSet blocked(dir.dir() + "c/orvsetup", "");
    LoadContext blockedDialog{blocked, none, ScrambleKey(), true};
    EXPECT_EQ(AllSettings::load(blockedDialog).image.folder, "");
}

TEST(SettingsKeys, SystemDefaultsFillTheConnectionAndProxyFields)
{
    FakeSystemDefaults system;
    {
        ProgramDir p;
        const AllSettings a = p.load(system);
        EXPECT_EQ(a.net.type, 1) << "the system uses a proxy";
        EXPECT_EQ(a.net.ras, "My provider");
        EXPECT_EQ(a.net.proxyServer, "ftp-proxy.lan");
        EXPECT_EQ(a.net.socksServer, "ftp-proxy.lan");
        EXPECT_EQ(a.ver.proxy, "http-proxy.lan");
        EXPECT_EQ(a.ver.port, "3128");
    }
    {
        ProgramDir p;
        p.write(SettingsFile::Net, "[Setup]\r\nType=0\r\nRAS=\r\nProxyServer=\r\nSocksServer=socks.lan\r\n"
                                   "SocksIdent=1\r\nSocksUser=bob\r\n");
        p.write(SettingsFile::Ver, "[Setup]\r\nProxy=\r\nPort=8080\r\n");
        const AllSettings a = p.load(system);
        EXPECT_EQ(a.net.type, 0);
        EXPECT_EQ(a.net.ras, "My provider") << "an empty entry takes the system's";
        EXPECT_EQ(a.net.proxyServer, "ftp-proxy.lan") << "present but empty takes the system's";
        EXPECT_EQ(a.net.socksServer, "socks.lan");
        EXPECT_EQ(a.ver.proxy, "") << "present but empty stays empty";
        EXPECT_EQ(a.ver.port, "8080");
        EXPECT_TRUE(a.ver.proxyIdent) << "defaults to the connection's authentication";
        EXPECT_EQ(a.ver.proxyUser, "bob");
    }
    {
        ProgramDir p;
        system.enabled = false;
        system.dialUp.clear();
        EXPECT_EQ(p.load(system).net.type, 0);
        EXPECT_EQ(p.load(system).net.ras, "");
    }
    {
        // The plain system answers "none" everywhere.
        ProgramDir p;
        const AllSettings a = p.load();
        EXPECT_EQ(a.net.type, 0);
        EXPECT_EQ(a.net.proxyServer, "");
        EXPECT_EQ(a.ver.proxy, "");
        EXPECT_EQ(a.ver.port, "");
    }
}

TEST(SettingsKeys, PageLocksHaveTheirOwnLoadAndSave)
{
    ProgramDir p;
    p.write(SettingsFile::Ini, "[Setup]\r\nLockFTP=1\r\nCheckVer=http://example.com/v.txt\r\nOther=keep\r\n");
    MainIni ini = MainIni::load(p.files);
    EXPECT_FALSE(ini.lockProg);
    EXPECT_TRUE(ini.lockFtp);
    EXPECT_EQ(ini.checkVer, "http://example.com/v.txt");

    ini.lockProg = true;
    ini.lockFtp = false;
    ini.checkVer = "changed";
    ini.saveLocks(p.files);
    EXPECT_EQ(p.read(SettingsFile::Ini), "[Setup]\r\nLockFTP=0\r\nCheckVer=http://example.com/v.txt\r\n"
                                          "Other=keep\r\nLockProg=1\r\nLockSMTP=0\r\nLockFAX=0\r\n");

    // Saving the settings leaves "Orv.INI" alone.
    p.load().save(p.files, ScrambleKey(), true);
    EXPECT_EQ(MainIni::load(p.files).lockProg, true);
    EXPECT_EQ(ProfileFile::load(p.path(SettingsFile::Ini)).value("Setup", "CheckVer"), "http://example.com/v.txt");
}

} // namespace
} // namespace orv
