// "orvctl version DIR", run as the administrator runs it, against the test
// web server and tinyproxy: the Upgrade page's check and its outcome.
#include "HttpPeers.h"
#include "MissingPeer.h"
#include "TempDir.h"
#include "ToolRun.h"

#include "core/settings/PasswordCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::HttpServerPeer;
using test::runOrvctl;
using test::TempDir;
using test::TinyProxyPeer;
using test::ToolRun;

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class OrvctlVersion : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ready()) << server.log(); }

    void checkVer(const std::string& path) const
    {
        dir.write("Orv.INI", "[Setup]\r\nCheckVer=" + server.url(path) + "\r\n");
    }

    HttpServerPeer server;
    TempDir dir;
};

TEST_F(OrvctlVersion, PrintsTheOutcomeOfTheCheck)
{
    const std::string same = "[VersionFR]\r\nVerRef=3.6.0.0.EN\r\n[InfoFR]\r\nInfo=Servers move on Monday\r\n";
    server.serve("same.txt", same);
    server.serve("case.txt", "[VersionFR]\r\nVerRef=3.6.0.0.en\r\nVerNew=Nothing\r\n");
    const struct {
        const char* path;
        int exitCode;
        std::string end; // the last lines printed
    } cases[] = {
        {"/files/same.txt", 0, "\nYou are currently using the last version.\n\nServers move on Monday\n"},
        {"/files/case.txt", 0,
         "\nNew version:\n3.6.0.0.en\navailable on the author of Internet site.\n\nNew:\nNothing\n"},
        {"/missing", 1, "\nFailed : 404 Version file gone\n"},
        {"/close", 1, "\nFail: Unable to check the last version.\n"},
    };
    for (const auto& c : cases) {
        checkVer(c.path);
        const ToolRun run = runOrvctl({"version", dir.dir()});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.path << ":\n" << run.out << run.err;
        EXPECT_TRUE(endsWith(run.out, c.end)) << c.path << ":\n" << run.out;
        EXPECT_EQ(run.out.rfind("Version check: " + server.url(c.path) + "\nConnection: direct\nVerify... please wait.\n",
                                0),
                  0u)
            << run.out;
        EXPECT_NE(run.out.find("> GET " + std::string(c.path) + " HTTP/1.1\n"), std::string::npos) << run.out;
    }
    // The failures left the last good file.
    EXPECT_EQ(dir.read("version.txt"), "[VersionFR]\r\nVerRef=3.6.0.0.en\r\nVerNew=Nothing\r\n");
}

TEST_F(OrvctlVersion, GoesThroughTheHttpProxyOfTheSettingsWithItsLogIn)
{
    if (auto missing = TinyProxyPeer::missingProgram())
        ORV_SKIP_MISSING() << *missing << " is not installed";
    const std::string password = "s3cret-pw";
    TinyProxyPeer proxy({.user = "alice", .password = password});
    ASSERT_TRUE(proxy.ready()) << proxy.log();
    server.serve("version.txt", "[VersionFR]\r\nVerRef=3.6.0.0.EN\r\n");
    checkVer("/files/version.txt");
    dir.write("Orv_NET.DAT", "[Setup]\r\nType=1\r\n");
    dir.write("Orv_VER.DAT", "[Setup]\r\nProxy=127.0.0.1\r\nPort=" + std::to_string(proxy.port()) +
                                 "\r\nProxyIdent=1\r\nProxyUser=alice\r\nProxyPassword=" +
                                 EncodePassword(password, ScrambleKey()) + "\r\n");
    // An environment's no_proxy does not take the check around the proxy.
    const ToolRun run = runOrvctl({"version", dir.dir()}, {"no_proxy=*", "NO_PROXY=*"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("Connection: HTTP proxy 127.0.0.1:" + std::to_string(proxy.port()) +
                           ", authentication as alice\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(endsWith(run.out, "\nYou are currently using the last version.\n")) << run.out;
    EXPECT_EQ(run.out.find(password), std::string::npos);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("(tinyproxy/"), std::string::npos) << server.requests()[0];
}

// What the server sends reaches the terminal with its control bytes shown,
// not obeyed; text stays readable.
TEST_F(OrvctlVersion, ServerTextsAreShownWithTheirControlsEscaped)
{
    server.serve("info.txt", "[VersionFR]\r\nVerRef=3.6.0.0.EN\r\n[InfoFR]\r\n"
                             "Info=\x1b]0;pwned\x07\x1b[2JCam\xC3\xA9ra \xC2\x9B\x7F\xFF\r\n");
    checkVer("/files/info.txt");
    ToolRun run = runOrvctl({"version", dir.dir()});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_TRUE(endsWith(run.out, "\n\n\\x1b]0;pwned\\x07\\x1b[2JCam\xC3\xA9ra \\xc2\\x9b\\x7f\\xff\n"))
        << run.out;

    checkVer("/hostile");
    run = runOrvctl({"version", dir.dir()});
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_TRUE(test::inOrder(run.out, {"< HTTP/1.1 404 Gone\\xff\\x1b[2J\\x9b\n",
                                        "< X-Note: \\x1b]0;pwned\\x07\n",
                                        "\nFailed : 404 Gone\\xff\\x1b[2J\\x9b\n"}))
        << run.out;
    const auto raw = std::find_if(run.out.begin(), run.out.end(), [](unsigned char c) {
        return c != '\n' && (c < 0x20 || c >= 0x7F);
    });
    EXPECT_EQ(raw, run.out.end()) << run.out;
}

// A password in the address, however short, never shows: not in the address
// printed, nor where libcurl names it again on a redirection.
TEST_F(OrvctlVersion, AShortPasswordInTheAddressNeverShows)
{
    server.serve("version.txt", "[VersionFR]\r\nVerRef=3.6.0.0.EN\r\n");
    std::string url = server.url("/redirect");
    url.insert(std::string("http://").size(), "ann:q7z@");
    dir.write("Orv.INI", "[Setup]\r\nCheckVer=" + url + "\r\n");
    const ToolRun run = runOrvctl({"version", dir.dir()});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find("q7z"), std::string::npos) << run.out;
    EXPECT_TRUE(test::inOrder(run.out, {"Version check: http://ann:****@127.0.0.1:", "> Authorization: Basic ****",
                                        "http://ann:****@127.0.0.1:"}))
        << run.out;
    EXPECT_TRUE(endsWith(run.out, "\nYou are currently using the last version.\n")) << run.out;
}

TEST_F(OrvctlVersion, InterruptIsTheAbort)
{
    checkVer("/slow");
    const char* bin = std::getenv("ORV_BIN_DIR");
    test::PeerProcess tool({.argv = {std::string(bin ? bin : ".") + "/orvctl", "version", dir.dir()}});
    ASSERT_TRUE(server.waitForRequest()) << tool.output();
    ::kill(tool.pid(), SIGINT);
    EXPECT_EQ(tool.waitForExit(20s), 1);
    EXPECT_TRUE(endsWith(tool.output(), "\nFailed : 404 Connection aborted on request\n")) << tool.output();
    EXPECT_FALSE(dir.exists("version.txt"));
}

TEST(OrvctlVersionUsage, WrongArgumentsAndAMissingAddress)
{
    TempDir dir;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"version", dir.dir(), dir.dir()}, {"version", "--now"}, {"version", dir.dir() + "none"}}) {
        const ToolRun run = runOrvctl(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("usage: orvctl version DIR"), std::string::npos) << run.err;
    }
    const ToolRun run = runOrvctl({"version", dir.dir()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "URL invalid or inaccessible\nto check version.\n");
    EXPECT_FALSE(dir.exists("version.txt"));
}

} // namespace
} // namespace orv
