// "orvctl ftp DIR", run as the administrator runs it, against the tests'
// FTP server: the same trial as the dialog's Test button.
#include "FtpPeers.h"
#include "MissingPeer.h"
#include "NetworkManagerMock.h"
#include "PeerProcess.h"
#include "TempDir.h"
#include "ToolRun.h"

#include "core/settings/PasswordCodec.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace orv {
namespace {

using test::FtpServerPeer;
using test::inOrder;
using test::runOrvctl;
using test::TempDir;

class OrvctlFtp : public ::testing::Test {
protected:
    // The FTP settings of the program folder for the server, plus the lines
    // given; the log is on.
    void writeSettings(const FtpServerPeer& server, const std::string& more = {})
    {
        dir.write("Orv_FTP.DAT", "[Setup]\r\nHost=" + server.address() + "\r\nPort=" + std::to_string(server.port()) +
                                     "\r\nUserName=" + server.options().user + "\r\nPassword=" +
                                     EncodePassword(server.options().password, ScrambleKey()) + "\r\n" + more);
        dir.write("Orv_ALERTE.DAT", "[Setup]\r\nLog=1\r\n");
    }
    TempDir dir;
};

TEST_F(OrvctlFtp, UploadsTheLatestPictureAndThePageShowingEveryStepAndNoSecret)
{
    FtpServerPeer server;
    ASSERT_TRUE(server.ready()) << server.log();
    std::filesystem::create_directory(server.root() / "cam");
    dir.write("ORV0001.jpg", "not really a picture");
    dir.write("index.htm", "<html></html>");
    dir.write("Orv_IMAGE.DAT", "[Setup]\r\nLastImage=" + dir.file("ORV0001.jpg").string() + "\r\n");
    writeSettings(server, "HostDir=cam/\r\nLowercase=1\r\nSendFile=1\r\nFilename=" + dir.file("index.htm").string() +
                              "\r\n");

    const auto run = runOrvctl({"ftp", dir.path().string()});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(inOrder(run.out, {"FTP: server 127.0.0.2:" + std::to_string(server.port()) +
                                      " as orv, security none, passive, connection direct, folder \"cam/\", files ",
                                  "log: Network library version ", "log: # SENDING TEST\n",
                                  "Test result: Connected ?\n", "log: # Request connection to 127.0.0.2\n",
                                  "Test result: Connection done...\n", "log: > PASS ?????? (hiden)\n",
                                  "log: > CWD cam/\n", "Test result: Sending... N\xC2\xB0" "1\n",
                                  "log: > STOR image01.jpg\n", "Test result: N\xC2\xB0" "1 send\n",
                                  "log: > STOR index.htm\n", "Test result: Disconnection\n",
                                  "log: # End with success\n", "log: End of thread \"FTP\"\n",
                                  "End message: WM_FTP_END wParam=1 lParam=1\n", "Test result: Succes\n"}));
    EXPECT_EQ(test::readFile(server.root() / "cam" / "image01.jpg"), "not really a picture");
    EXPECT_EQ(test::readFile(server.root() / "cam" / "index.htm"), "<html></html>");
    const std::string log = dir.read("Orv_FTP.LOG");
    for (const std::string& where : {run.out, run.err, log})
        EXPECT_EQ(where.find(server.options().password), std::string::npos);
}

class OrvctlFtpOverDialUp : public test::NetworkManagerTest {
protected:
    TempDir dir;
};

TEST_F(OrvctlFtpOverDialUp, UploadsOverTheEntryItDialsAndNothingWhenTheEntryIsMissing)
{
    FtpServerPeer server;
    ASSERT_TRUE(server.ready()) << server.log();
    dir.write("ORV0001.jpg", "not really a picture");
    dir.write("Orv_IMAGE.DAT", "[Setup]\r\nLastImage=" + dir.file("ORV0001.jpg").string() + "\r\n");
    dir.write("Orv_FTP.DAT", "[Setup]\r\nHost=" + server.address() + "\r\nPort=" + std::to_string(server.port()) +
                                 "\r\nUserName=" + server.options().user + "\r\nPassword=" +
                                 EncodePassword(server.options().password, ScrambleKey()) + "\r\n");
    nm->addDevice("modem0");
    nm->addConnection("Orange GSM", "gsm");
    const std::string missing = "623 Cannot find the phone book entry. (Elsewhere)";
    const std::vector<std::string> environment{"DBUS_SYSTEM_BUS_ADDRESS=" + nm->address()};

    const struct {
        std::string entry;
        int exitCode;
        std::vector<std::string> output;
        bool uploaded;
    } cases[] = {
        {"Elsewhere", 1,
         {"--- Transfer by FTP --- ", "Error: " + missing + "\n", "Test result: RAS Fail\n",
          "Reason: RAS Fail: " + missing + "\n"},
         false},
        {"Orange GSM", 0,
         {"Connection request: Orange GSM (FTP)\n", "RAS connected: Orange GSM\n", "Test result: Succes\n",
          "Hang-up of Orange GSM: brought up for this command\n", "RAS disconnected: Orange GSM\n"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        dir.write("Orv_NET.DAT", "[Setup]\r\nType=0\r\nRAS=" + c.entry + "\r\n");
        const auto run = runOrvctl({"ftp", dir.path().string()}, environment);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_TRUE(inOrder(run.out, c.output)) << run.out;
        EXPECT_EQ(std::filesystem::exists(server.root() / "image01.jpg"), c.uploaded);
    }
    EXPECT_EQ(runOrvctl({"dialup", "status", "Orange GSM"}, environment).out, "Orange GSM: not connected\n");
}

TEST_F(OrvctlFtp, AFailureEndsWithItsReasonAndHint)
{
    FtpServerPeer server;
    ASSERT_TRUE(server.ready()) << server.log();
    writeSettings(server, "HostDir=" + std::string(FtpServerPeer::kRefusedFolder) + "/\r\n");
    dir.write("ORV0001.jpg", "picture");
    dir.write("Orv_IMAGE.DAT", "[Setup]\r\nLastImage=" + dir.file("ORV0001.jpg").string() + "\r\n");
    const auto run = runOrvctl({"ftp", dir.path().string()});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(inOrder(run.out, {"log: # Error to change for remote directory refused/\n",
                                  "log: # Reason: Folder refused: \"refused/\": ",
                                  "End message: WM_FTP_END wParam=1 lParam=0\n", "Test result: Not tested or Failed\n",
                                  "Reason: Folder refused: \"refused/\": The server answered: 550",
                                  "Hint: Check that the remote folder exists and that the account may use it.\n"}));
}

TEST_F(OrvctlFtp, TheConvertedPictureIsNotLeftBehind)
{
    FtpServerPeer server;
    ASSERT_TRUE(server.ready()) << server.log();
    // A picture that cannot be converted: the run fails before the upload.
    dir.write("ORV0001.jpg", "not a picture");
    dir.write("Orv_IMAGE.DAT", "[Setup]\r\nLastImage=" + dir.file("ORV0001.jpg").string() + "\r\n");
    writeSettings(server, "i-Mode=1\r\n");
    const auto temp = dir.path() / "tmp";
    std::filesystem::create_directory(temp);
    auto run = runOrvctl({"ftp", dir.path().string()}, {"TMPDIR=" + temp.string()});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_TRUE(inOrder(run.out, {"log: Picture format not valid: " + dir.file("ORV0001.jpg").string()}));

    // A good one (made by libjpeg-turbo's cjpeg) is converted, sent, and
    // its temporary copy deleted.
    if (!test::programAvailable("cjpeg"))
        ORV_SKIP_MISSING() << "cjpeg is not installed";
    std::string ppm = "P6 64 48 255\n";
    for (int i = 0; i < 64 * 48; ++i)
        ppm += std::string{char(i % 64 * 4), char(i / 64 * 5), char(128)};
    dir.write("picture.ppm", ppm);
    test::PeerProcess cjpeg({.argv = {"cjpeg", "-outfile", dir.file("ORV0001.jpg").string(),
                                      dir.file("picture.ppm").string()}});
    ASSERT_EQ(cjpeg.waitForExit(), 0) << cjpeg.output();
    run = runOrvctl({"ftp", dir.path().string()}, {"TMPDIR=" + temp.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(inOrder(run.out, {"log: # Transfer from: " + (temp / "ORV_iMODE_TMP.jpg").string()}));
    EXPECT_FALSE(test::readFile(server.root() / "image01.jpg").empty());
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

TEST_F(OrvctlFtp, CtrlCDuringTheUploadEndsTheTrialAndStillReports)
{
    // 2 KB a second: the 400 KB picture would take minutes.
    FtpServerPeer server({.readLimit = 2048});
    ASSERT_TRUE(server.ready()) << server.log();
    dir.write("ORV0001.jpg", std::string(400 * 1024, 'x'));
    dir.write("Orv_IMAGE.DAT", "[Setup]\r\nLastImage=" + dir.file("ORV0001.jpg").string() + "\r\n");
    writeSettings(server);

    const char* bin = std::getenv("ORV_BIN_DIR");
    test::PeerProcess tool({.argv = {std::string(bin ? bin : ".") + "/orvctl", "ftp", dir.path().string()}});
    ASSERT_TRUE(tool.waitForOutput("log: > STOR image01.jpg")) << tool.output();
    const auto interrupted = std::chrono::steady_clock::now();
    ::kill(tool.pid(), SIGINT);
    EXPECT_EQ(tool.waitForExit(std::chrono::seconds(20)), 1) << tool.output();
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(5));
    EXPECT_TRUE(inOrder(tool.output(), {"log: > STOR image01.jpg\n", "Stop (interrupted)\n",
                                        "Test result: Not tested or Failed\n"}))
        << tool.output();
    EXPECT_NE(dir.read("Orv_FTP.LOG").find("End of thread \"FTP\"\r\n"), std::string::npos) << dir.read("Orv_FTP.LOG");
}

TEST_F(OrvctlFtp, UsageErrorsExitWithTwo)
{
    for (const auto& args : std::vector<std::vector<std::string>>{{"ftp", "a", "b"}, {"ftp", "--x"}}) {
        const auto run = runOrvctl(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("usage: orvctl ftp DIR"), std::string::npos);
    }
}

} // namespace
} // namespace orv
