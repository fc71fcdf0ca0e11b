// "orvctl email DIR", run as the administrator runs it, against the test
// mail server: the same trial as the dialog's Test button.
#include "SmtpPeer.h"
#include "MissingPeer.h"
#include "NetworkManagerMock.h"
#include "TempDir.h"
#include "ToolRun.h"

#include "core/net/MailText.h"
#include "core/settings/PasswordCodec.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace orv {
namespace {

using test::inOrder;
using test::runOrvctl;
using test::SmtpPeer;
using test::TempDir;

class OrvctlEmail : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = SmtpPeer::unavailable())
            ORV_SKIP_MISSING() << *missing;
    }
    TempDir dir;
};

TEST_F(OrvctlEmail, SendsTheTestMailOverStartTlsShowingEveryStepAndNoSecret)
{
    const auto certs = test::makeTestCertificates(dir.path() / "certs");
    ASSERT_TRUE(certs);
    const std::string password = "Pa55-word-for-mail";
    SmtpPeer peer({.mode = "starttls", .requireStartTls = true, .auth = "alarm:" + password,
                   .cert = certs->serverPem, .key = certs->serverKey},
                  dir.path() / "mail");
    ASSERT_TRUE(peer.started()) << peer.process().output();
    dir.write("Orv_SMTP.DAT", "[Setup]\r\nHost=localhost\r\nPort=" + std::to_string(peer.port()) +
                                  "\r\nFrom=cam@home.test\r\nTo=owner@dest.test\r\nSubject=Alarm\r\nDate=0\r\n"
                                  "Security=1\r\nAuth=1\r\nUser=alarm\r\nPassword=" +
                                  EncodePassword(password, ScrambleKey()) + "\r\nCAFile=" + certs->caPem.string() +
                                  "\r\n");
    dir.write("Orv_MSG.DAT", "Someone is here.\r\n");
    dir.write("ORV0001.jpg", "not really a picture");
    dir.write("Orv_IMAGE.DAT", "[Setup]\r\nLastImage=" + dir.file("ORV0001.jpg").string() + "\r\n");

    const auto run = runOrvctl({"email", dir.path().string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(inOrder(run.out, {"E-mail: server localhost:" + std::to_string(peer.port()) +
                                      ", security STARTTLS, authentication as alarm, picture ",
                                  "log: # SENDING TEST", "log: # Ready\n", "Test result: Connected ?\n",
                                  "log: # Request connection to localhost\n", "Test result: Connection...\n",
                                  "log: > STARTTLS\n", "log: > AUTH PLAIN\n", "log: # Return: 334", "log: > ****\n",
                                  "log: # Return: 235",
                                  "log: # Connection OK...", "Test result: Sending...\n", "log: > DATA",
                                  "Test result: Send done\n", "Test result: Disconnection...\n",
                                  "log: # End with success\n", "End message: WM_EMAIL_END wParam=1 lParam=1\n",
                                  "Test result: Succes\n"}));
    const auto mail = peer.message(1);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->login, "alarm");
    ASSERT_EQ(mail->parts.size(), 2u);
    EXPECT_EQ(mail->parts[1].payload, "not really a picture");

    const std::string log = dir.read("Orv_SMTP.LOG");
    for (const std::string& secret : {password, Base64Encode(password),
                                      Base64Encode(std::string(1, '\0') + "alarm" + '\0' + password)}) {
        EXPECT_EQ(run.out.find(secret), std::string::npos) << secret;
        EXPECT_EQ(run.err.find(secret), std::string::npos) << secret;
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

TEST_F(OrvctlEmail, AFailureEndsWithItsReasonAndHint)
{
    dir.write("Orv_SMTP.DAT", "[Setup]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(test::freeLoopbackPort()) +
                                  "\r\nFrom=cam@home.test\r\nTo=owner@dest.test\r\n");
    const auto run = runOrvctl({"email", dir.path().string()});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(inOrder(run.out, {"log: # Fail to connect !\n", "Test result: Fail\n",
                                  "End message: WM_EMAIL_END wParam=1 lParam=0\n",
                                  "Test result: Not tested or Failed\n", "Reason: ",
                                  "Hint: Check the server name and the port number.\n"}));
}

TEST_F(OrvctlEmail, AMessageFileThatCannotBeReadFailsTheTest)
{
    SmtpPeer peer({}, dir.path() / "mail");
    ASSERT_TRUE(peer.started()) << peer.process().output();
    dir.write("Orv_SMTP.DAT", "[Setup]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(peer.port()) +
                                  "\r\nFrom=cam@home.test\r\nTo=owner@dest.test\r\n");
    const std::string message = dir.file("Orv_MSG.DAT").string();
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;
    };
    const Case cases[] = {
        {"over the read limit", [&] { dir.write("Orv_MSG.DAT", std::string((1 << 20) + 1, 'm')); },
         "larger than 1 MB"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(message.c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(message);
        c.make();
        const auto run = runOrvctl({"email", dir.path().string()});
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_TRUE(inOrder(run.out, {"Test result: Not tested or Failed\n",
                                      "Reason: The message could not be read: " + message + ": " + c.why + ".\n"}));
    }
    EXPECT_EQ(peer.messageCount(), 0);
}

// Over a dial-up entry of NetworkManager's mock: the dialog's connection
// step first, and the line the command brought up goes at its end.
class OrvctlEmailOverDialUp : public test::NetworkManagerTest {
protected:
    void SetUp() override
    {
        if (const auto missing = SmtpPeer::unavailable())
            ORV_SKIP_MISSING() << *missing;
        NetworkManagerTest::SetUp();
    }
    test::ToolRun orvctl(const std::vector<std::string>& args)
    {
        return runOrvctl(args, {"DBUS_SYSTEM_BUS_ADDRESS=" + nm->address()});
    }
    TempDir dir;
};

TEST_F(OrvctlEmailOverDialUp, TheMailGoesOverTheEntryAndNeverOverAnother)
{
    SmtpPeer peer({}, dir.path() / "mail");
    ASSERT_TRUE(peer.started()) << peer.process().output();
    dir.write("Orv_SMTP.DAT", "[Setup]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(peer.port()) +
                                  "\r\nFrom=cam@home.test\r\nTo=owner@dest.test\r\n");
    nm->addDevice("modem0");
    const auto orange = nm->addConnection("Orange GSM", "gsm");
    nm->addConnection("Abroad", "gsm");
    const std::string missing = "623 Cannot find the phone book entry. (Elsewhere)";

    // In order: the second run finds the line as someone else left it.
    const struct {
        const char* name;
        std::string entry;
        bool upBefore;
        int exitCode;
        std::vector<std::string> output;
        bool upAfter;
    } cases[] = {
        {"dialled and hung up", "Orange GSM", false, 0,
         {"--- Send E-mail --- ", "Connection request: Orange GSM (E-mail)\n", "Connecté !\n",
          "RAS connected: Orange GSM\n", "log: # SENDING TEST", "Test result: Succes\n",
          "Hang-up of Orange GSM: brought up for this command\n", "Déconnecté !\n",
          "RAS disconnected: Orange GSM\n", "Time: "},
         false},
        {"already up", "Orange GSM", true, 0,
         {"Connection already activated: Orange GSM (E-mail)\n", "log: # SENDING TEST", "Test result: Succes\n",
          "The line stays up: Orange GSM was up before this command\n"},
         true},
        {"not in the phone book", "Elsewhere", false, 1,
         {"--- Send E-mail --- ", "Error: " + missing + "\n", "Error RAS\n", "Test result: RAS Fail\n",
          "Reason: RAS Fail: " + missing + "\n"},
         false},
    };
    int mails = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("Orv_NET.DAT", "[Setup]\r\nType=0\r\nRAS=" + c.entry + "\r\n");
        if (c.upBefore)
            nm->activate(orange);
        const auto run = orvctl({"email", dir.path().string()});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_TRUE(inOrder(run.out, c.output)) << run.out;
        if (c.exitCode == 0) {
            ++mails;
            EXPECT_TRUE(peer.message(mails));
        } else {
            EXPECT_EQ(run.out.find("log: "), std::string::npos) << run.out;
            EXPECT_EQ(run.out.find("Connection request"), std::string::npos) << run.out;
        }
        EXPECT_EQ(peer.messageCount(), mails);
        const auto status = orvctl({"dialup", "status", "Orange GSM"});
        EXPECT_EQ(status.out, c.upAfter ? "Orange GSM: connected\n" : "Orange GSM: not connected\n");
        // The line someone else brought up goes down the same way.
        if (c.upAfter) {
            EXPECT_EQ(orvctl({"dialup", "hangup", "Orange GSM"}).exitCode, 0);
        }
    }
}

TEST_F(OrvctlEmail, UsageErrorsExitWithTwo)
{
    for (const auto& args : std::vector<std::vector<std::string>>{{"email", "a", "b"}, {"email", "--x"}}) {
        const auto run = runOrvctl(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("usage: orvctl email DIR"), std::string::npos);
    }
}

} // namespace
} // namespace orv
