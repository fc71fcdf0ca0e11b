// The secure-mail keys of the e-mail settings: after the original keys, old
// files load with the original behaviour, the password stored encoded.

#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orv {
namespace {

using test::ProgramDir;

TEST(SmtpAddedKeys, AnOldFileLoadsWithPlainMailAndNoLogIn)
{
    ProgramDir p;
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
    EXPECT_NE(bytes.find("Test=0\r\nSecurity=2\r\nAuth=1\r\nUser=alarm@home.test\r\nPassword=" +
                         EncodePassword("Pa55 word", ScrambleKey()) + "\r\nCAFile=/etc/orv/ca.pem\r\n"),
              std::string::npos)
        << bytes;
    EXPECT_EQ(bytes.find("Pa55"), std::string::npos);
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
    const std::pair<const char*, int> cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"3", 2}, {"-1", 0}, {"x", 0}};
    for (const auto& [stored, loaded] : cases) {
        ProgramDir p;
        p.write(SettingsFile::Smtp, std::string("[Setup]\r\nSecurity=") + stored + "\r\n");
        EXPECT_EQ(p.load().smtp.security, loaded) << stored;
    }
}

} // namespace
} // namespace orv
