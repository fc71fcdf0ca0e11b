// Keys added after the original ones: the secure-mail keys of the e-mail
// settings, the secure-transfer keys of the FTP settings and the age limit
// of the pictures. They come after
// the original keys, old files load with the original behaviour, the
// password is stored encoded.

#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orv {
namespace {

using test::ProgramDir;

// A file written before the added keys gives them their defaults: plain mail, no log-in and empty
// strings.
TEST(SmtpAddedKeys, AnOldFileLoadsWithPlainMailAndNoLogIn)
{
    ProgramDir p;
    // Profile text uses CRLF line ends under a [Setup] section.
    p.write(SettingsFile::Smtp, "[Setup]\r\nHost=mail\r\nPort=25\r\nFrom=a@b\r\nTest=1\r\n");
    const SmtpSettings s = p.load().smtp;
    EXPECT_EQ(s.security, 0);
    EXPECT_FALSE(s.auth);
    EXPECT_EQ(s.user, "");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.caFile, "");
    EXPECT_TRUE(s.test);
}

TEST(SmtpAddedKeys, TheyComeBackAfterTheOriginalKeysWithThePasswordEncoded)
{
    ProgramDir p;
    AllSettings a = p.load();
    a.smtp.security = 2;
    a.smtp.auth = true;
    a.smtp.user = "alarm@home.test";
    a.smtp.password = "Pa55 word";
    a.smtp.caFile = "/etc/orv/ca.pem";
    a.save(p.files, ScrambleKey(), false);

    const std::string bytes = p.read(SettingsFile::Smtp);
    // The expected text fixes the order: the added keys follow Test, the last original key, and
    // the password is stored as EncodePassword gives it with the same key.
    EXPECT_NE(bytes.find("Test=0\r\nSecurity=2\r\nAuth=1\r\nUser=alarm@home.test\r\nPassword=" +
                         EncodePassword("Pa55 word", ScrambleKey()) + "\r\nCAFile=/etc/orv/ca.pem\r\n"),
              std::string::npos)
        << bytes;
    // The plain password appears nowhere in the saved bytes.
    EXPECT_EQ(bytes.find("Pa55"), std::string::npos);
    // After a save holding a password, the mail file has owner-only mode 0600.
    EXPECT_EQ(std::filesystem::status(p.path(SettingsFile::Smtp)).permissions(), std::filesystem::perms(0600));

    const SmtpSettings back = p.load().smtp;
    EXPECT_EQ(back.security, 2);
    EXPECT_TRUE(back.auth);
    EXPECT_EQ(back.user, "alarm@home.test");
    EXPECT_EQ(back.password, "Pa55 word");
    EXPECT_EQ(back.caFile, "/etc/orv/ca.pem");
}

TEST(SmtpAddedKeys, SecurityIsClampedToItsThreeModes)
{
    // Values above 2 load as 2; negative and non-numeric ones load as 0.
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 2}, {"-1", 0}, {"x", 0}};
    for (const auto& [stored, loaded] : cases) {
        // The same rule holds for the mail and the FTP files, each case in a fresh program folder.
        for (const auto file : {SettingsFile::Smtp, SettingsFile::Ftp}) {
            ProgramDir p;
            p.write(file, std::string("[Setup]\r\nSecurity=") + stored + "\r\n");
            const AllSettings a = p.load();
            EXPECT_EQ(file == SettingsFile::Smtp ? a.smtp.security : a.ftp.security, loaded) << stored;
        }
    }
}

TEST(FtpAddedKeys, AnOldFileLoadsWithPlainPassiveFtp)
{
    ProgramDir p;
    p.write(SettingsFile::Ftp, "[Setup]\r\nHost=ftp\r\nUserName=cam\r\nTest=1\r\n");
    const FtpSettings s = p.load().ftp;
    EXPECT_EQ(s.security, 0);
    // A file without Passive loads as passive FTP.
    EXPECT_TRUE(s.passive);
    EXPECT_EQ(s.caFile, "");
    EXPECT_TRUE(s.test);
}

TEST(FtpAddedKeys, TheyComeBackAfterTheOriginalKeys)
{
    ProgramDir p;
    AllSettings a = p.load();
    a.ftp.security = 1;
    a.ftp.passive = false;
    a.ftp.caFile = "/etc/orv/ftp-ca.pem";
    a.save(p.files, ScrambleKey(), false);
    const std::string bytes = p.read(SettingsFile::Ftp);
    // Booleans are stored as 0 or 1, and the added keys follow Test.
    EXPECT_NE(bytes.find("Test=0\r\nSecurity=1\r\nPassive=0\r\nCAFile=/etc/orv/ftp-ca.pem\r\n"), std::string::npos)
        << bytes;
    const FtpSettings back = p.load().ftp;
    EXPECT_EQ(back.security, 1);
    EXPECT_FALSE(back.passive);
    EXPECT_EQ(back.caFile, "/etc/orv/ftp-ca.pem");
}

TEST(ImageAddedKeys, KeepDaysDefaultsToNoLimitAndComesBackAfterTheOriginalKeys)
{
    ProgramDir p;
    // An image file without KeepDays loads 0, which stands for no age limit.
    p.write(SettingsFile::Image, "[Setup]\r\nPrefix=ABC\r\nQuality=70\r\nLastImage=\r\n");
    AllSettings a = p.load();
    EXPECT_EQ(a.image.keepDays, 0);
    a.image.keepDays = 30;
    a.save(p.files, ScrambleKey(), false);
    const std::string bytes = p.read(SettingsFile::Image);
    // KeepDays is written right after Date.
    EXPECT_NE(bytes.find("Date=1\r\nKeepDays=30\r\n"), std::string::npos) << bytes;
    EXPECT_EQ(p.load().image.keepDays, 30);
}

} // namespace
} // namespace orv
