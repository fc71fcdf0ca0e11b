#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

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
                                       "Quality=90", "KeepDays=0"}));
    EXPECT_EQ(p.read(F::Alerte), lines({"Beep=1", "Wav=Default sound", "Loop=1", "Program=0", "Wait=1", "Email=0",
                                        "Limit=0", "MaxEmail=1", "LapsEmail=30", "FTP=0", "LapsFTP=10", "FAX=0",
                                        "LimiteFAX=0", "MaxFax=1", "LapsFAX=30", "Log=1", "Device=1"}));
    EXPECT_EQ(p.read(F::Prog), lines({"Program=", "Parameter=", "Start=", "Window=0", "Test=0"}));
    EXPECT_EQ(p.read(F::Net), lines({"Type=0", "RAS=", "Disconnect=1", "Delay=1", "ProxyServer=", "ProxyType=1",
                                     "SocksServer=", "SocksPort=1080", "SocksIdent=0", "SocksUser=",
                                     "SocksPassword="}));
    EXPECT_EQ(p.read(F::Smtp), lines({"Host=", "Port=25", "From=", "Reply=", "To=", "Cc=", "Bcc=", "Subject=",
                                      "Date=1", "Files=1", "Num=5", "Test=0", "Security=0", "Auth=0", "User=",
                                      "Password=", "CAFile="}));
    EXPECT_EQ(p.read(F::Ftp), lines({"Host=", "Port=21", "UserName=", "Password=", "HostDir=", "Lowercase=1",
                                     "Num=3", "i-Mode=0", "SendFile=0", "Filename=", "Test=0", "Security=0",
                                     "Passive=1", "CAFile="}));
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
    for (auto f : {SettingsFile::Smtp, SettingsFile::Ftp, SettingsFile::Net, SettingsFile::Ver})
        EXPECT_EQ(fs::status(p.path(f)).permissions(), fs::perms(0600)) << settingsFileName(f);
    for (auto f : {SettingsFile::Param, SettingsFile::Fax, SettingsFile::FaxNumbers,
                   SettingsFile::Message})
        EXPECT_EQ(fs::status(p.path(f)).permissions(), fs::perms(0644)) << settingsFileName(f);
}

TEST(SettingsSave, ACameraAddressWithItsPasswordMakesTheScanFileOwnerOnly)
{
    ProgramDir p;
    const mode_t previous = ::umask(022);
    AllSettings a = p.load();
    a.param.driver = "rtsp://admin:hunter2@192.168.1.20:554/stream1";
    a.save(p.files, ScrambleKey(), false);
    EXPECT_EQ(fs::status(p.path(SettingsFile::Param)).permissions(), fs::perms(0600));
    // One without a password leaves a new file readable as the others.
    fs::remove(p.path(SettingsFile::Param));
    a.param.driver = "rtsp://admin@192.168.1.20:554/stream1";
    a.save(p.files, ScrambleKey(), false);
    ::umask(previous);
    EXPECT_EQ(fs::status(p.path(SettingsFile::Param)).permissions(), fs::perms(0644));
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

TEST(SettingsSave, AFileThatWouldGrowPastWhatIsReadBackIsRefusedAndKept)
{
    ProgramDir p;
    // Just under the limit, so it loads; the keys a save adds push it over.
    std::string text = "[Setup]\r\n";
    while (text.size() + 100 < ProfileFile::MaxFileBytes)
        text += "; a long comment line of the administrator's, kept as it was by every save\r\n";
    p.write(SettingsFile::Param, text);
    AllSettings a = p.load();
    try {
        a.save(p.files, ScrambleKey(), false);
        ADD_FAILURE() << "a file the next start would not read was written";
    } catch (const SettingsWriteError& e) {
        EXPECT_EQ(e.path(), p.path(SettingsFile::Param));
        EXPECT_EQ(std::string(e.what()), "Ne peut \xC3\xA9" "crire dans " + p.path(SettingsFile::Param) +
                                             " (the file would be larger than 1 MB, more than is read back)");
    }
    EXPECT_EQ(p.read(SettingsFile::Param), text);

    // The message grows too: each line break is written as CR LF.
    ProgramDir q;
    AllSettings b = q.load();
    std::string message;
    while (message.size() < ProfileFile::MaxFileBytes * 3 / 4)
        message += "a\n";
    b.message = message;
    q.write(SettingsFile::Message, "old\r\n");
    EXPECT_THROW(b.save(q.files, ScrambleKey(), true), SettingsWriteError);
    EXPECT_EQ(q.read(SettingsFile::Message), "old\r\n");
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

// What the dialog hands back for values it showed and nobody changed: every
// text as the UTF-8 of what it showed.
template <class T>
void asShown(T& s)
{
    for (const auto& k : T::keys())
        if (k.type == KeyType::String || k.type == KeyType::Password)
            s.*k.text = settingsTextToUtf8(s.*k.text);
}

TEST(SettingsSave, TextsAndPasswordsLeftAsShownKeepTheirStoredBytes)
{
    using F = SettingsFile;
    ProgramDir p;
    const ScrambleKey key;
    const std::string ftpPassword = EncodePassword("p\xE4ss\x80", key); // Windows-1252, with the euro sign
    p.write(F::Smtp, "[Setup]\r\nSubject=Caf\xE9 \x80\r\nFrom='cam@example.com'\r\nTo=\xC3\xA9t\xC3\xA9\r\n");
    p.write(F::Ftp, "[Setup]\r\nPassword=" + ftpPassword + "\r\n");
    p.write(F::Net, "[Setup]\r\nSocksPassword=typed in clear\r\n"); // not a stored form: shows empty
    p.write(F::Ver, "[Setup]\r\nProxyPassword=" + EncodePassword("\xC3\xBC", key) + "\r\n");

    AllSettings a = p.load();
    EXPECT_EQ(a.net.socksPassword, "");
    asShown(a.smtp);
    asShown(a.ftp);
    asShown(a.net);
    asShown(a.ver);
    EXPECT_EQ(a.smtp.subject, "Caf\xC3\xA9 \xE2\x82\xAC");
    a.save(p.files, key, false);
    const auto stored = [&](F f, const char* k) { return ProfileFile::load(p.path(f)).value("Setup", k); };
    EXPECT_EQ(stored(F::Smtp, "Subject"), "Caf\xE9 \x80");
    EXPECT_EQ(stored(F::Smtp, "From"), "cam@example.com");
    EXPECT_EQ(stored(F::Smtp, "To"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(stored(F::Ftp, "Password"), ftpPassword);
    EXPECT_EQ(stored(F::Net, "SocksPassword"), "typed in clear");
    EXPECT_EQ(stored(F::Ver, "ProxyPassword"), EncodePassword("\xC3\xBC", key));
    EXPECT_EQ(p.read(F::Smtp).rfind("[Setup]\r\nSubject=Caf\xE9 \x80\r\nFrom='cam@example.com'\r\n", 0), 0u);

    // Edited values are written in UTF-8; a new password replaces the old.
    a.smtp.subject = "Caf\xC3\xA9!";
    a.ftp.password = "p\xC3\xA4ss";
    a.net.socksPassword = "s0cks";
    a.save(p.files, key, false);
    EXPECT_EQ(stored(F::Smtp, "Subject"), "Caf\xC3\xA9!");
    EXPECT_EQ(stored(F::Ftp, "Password"), EncodePassword("p\xC3\xA4ss", key));
    EXPECT_EQ(stored(F::Net, "SocksPassword"), EncodePassword("s0cks", key));
    const AllSettings back = p.load();
    EXPECT_EQ(back.net.socksPassword, "s0cks");
    EXPECT_EQ(back.ftp.password, "p\xC3\xA4ss");
}

TEST(SettingsSave, AUtf16FileIsWrittenBackInUtf16)
{
    ProgramDir p;
    // Every key, as a save writes them.
    const std::u16string text = u"[Setup]\r\nHost=\r\nPort=25\r\nFrom=\r\nReply=\r\nTo=\r\nCc=\r\nBcc=\r\n"
                                u"Subject=Caf\u00E9 \u20AC\r\nDate=1\r\nFiles=1\r\nNum=5\r\nTest=0\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t u : text) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    p.write(SettingsFile::Smtp, bytes);
    AllSettings a = p.load();
    EXPECT_EQ(a.smtp.subject, "Caf\xC3\xA9 \xE2\x82\xAC");
    a.save(p.files, ScrambleKey(), false);
    // Keys added to the file later would follow; these lines stay as they were.
    EXPECT_EQ(p.read(SettingsFile::Smtp).substr(0, bytes.size()), bytes);
    a.smtp.host = "mail.example.com";
    a.save(p.files, ScrambleKey(), false);
    const ProfileFile back = ProfileFile::load(p.path(SettingsFile::Smtp));
    EXPECT_EQ(back.encoding(), ProfileFile::Encoding::Utf16Le);
    EXPECT_EQ(back.value("Setup", "Host"), "mail.example.com");
    EXPECT_EQ(back.value("Setup", "Subject"), "Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(SettingsSave, ALinkedSettingsFileIsWrittenThroughItsLink)
{
    ProgramDir p;
    fs::create_directories(p.dir.file("shared"));
    p.dir.write("shared/Orv_FTP.DAT", "[Setup]\r\nHost=old\r\n");
    fs::create_symlink("shared/Orv_FTP.DAT", p.path(SettingsFile::Ftp));
    AllSettings a = p.load();
    EXPECT_EQ(a.ftp.host, "old");
    a.ftp.host = "new";
    a.save(p.files, ScrambleKey(), false);
    EXPECT_TRUE(fs::is_symlink(p.path(SettingsFile::Ftp)));
    EXPECT_EQ(ProfileFile::load(p.dir.file("shared/Orv_FTP.DAT")).value("Setup", "Host"), "new");
}

TEST(SettingsSave, FilesThatCannotBeReadAreNeitherReadNorReplaced)
{
    using F = SettingsFile;
    const std::string huge(ProfileFile::MaxFileBytes + 1, '7');
    for (const F f : {F::Param, F::Ftp, F::FaxNumbers, F::Message}) {
        for (const bool fifo : {true, false}) {
            ProgramDir p;
            if (fifo)
                ASSERT_EQ(::mkfifo(p.path(f).c_str(), 0600), 0);
            else
                p.write(f, huge);
            // Loading and saving in a child: a read that blocks fails the
            // test instead of hanging it.
            const int code = test::runInChild([&] {
                AllSettings a = p.load();
                if (test::dumpAll(a) != test::dumpAll(AllSettings::defaults(p.context(p.none))) || a.message ||
                    !a.faxNumbers.empty())
                    return 1;
                try {
                    a.save(p.files, ScrambleKey(), true);
                    return 2;
                } catch (const SettingsWriteError& e) {
                    return e.path() == p.path(f) ? 0 : 3;
                }
            });
            EXPECT_EQ(code, 0) << settingsFileName(f) << (fifo ? " as a FIFO" : " too big");
            if (fifo)
                EXPECT_TRUE(fs::is_fifo(p.path(f))) << settingsFileName(f);
            else
                EXPECT_EQ(p.read(f), huge) << settingsFileName(f);
        }
    }
}

} // namespace
} // namespace orv
