// The version check without the dialog: the outcome texts, the proxy from
// the page's fields, and the download against the test web server, where a
// failure never replaces the last good version file.
#include "HttpPeers.h"

#include "core/actions/VersionDownload.h"
#include "core/settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <thread>

namespace orv {
namespace {

using test::HttpServerPeer;
using test::namesIn;
using test::TempDir;

TEST(VersionCheckText, TheVersionFileSaysWhatIsNew)
{
    // Only a VerRef of exactly 3.6.0.0.EN gives the last-version text in these cases, so any other
    // value, lower or with different case, counts as new. The text after New: comes from VerNew.
    const std::string newer = "New version:\r3.7.0.0.EN\ravailable on the author of Internet site.\r\rNew:\r";
    const struct {
        const char* file;
        std::string text;
    } cases[] = {
        // Without the keys our own version is the latest.
        {"", "You are currently using the last version."},
        {"[VersionFR]\r\nVerRef=3.6.0.0.EN\r\n[InfoFR]\r\nInfo=Servers move on Monday\r\n",
         "You are currently using the last version.\r\rServers move on Monday"},
        {"[VersionFR]\nVerRef=3.7.0.0.EN\nVerNew=Faster fax\n", newer + "Faster fax"},
        {"[VersionFR]\nVerRef=3.7.0.0.EN\n[InfoFR]\nInfo=Hello\n", newer + "\r\rHello"},
        // Versions have no order, and letter case counts.
        {"[VersionFR]\nVerRef=3.6.0.0.en\n",
         "New version:\r3.6.0.0.en\ravailable on the author of Internet site.\r\rNew:\r"},
        {"[VersionFR]\nVerRef=3.5.0.0.EN\n",
         "New version:\r3.5.0.0.EN\ravailable on the author of Internet site.\r\rNew:\r"},
        // The settings reader's rules: names without case, first key wins,
        // a message only from its own section.
        {"[versionfr]\nverref=3.6.0.0.EN\nVerRef=4\n[VersionFR]\nInfo=elsewhere\n",
         "You are currently using the last version."},
        {"<html><body>Not a version file</body></html>", "You are currently using the last version."},
    };
    // The bytes are parsed as a settings file, so CRLF and LF line ends both work, as the cases
    // show.
    for (const auto& c : cases)
        EXPECT_EQ(versionFileText(ProfileFile::fromBytes(c.file)), c.text) << c.file;
}

TEST(VersionCheckText, FailuresAsThePageShowsThem)
{
    // An error with a reply code and text shows both after the prefix: 404 and Not Found give
    // Failed : 404 Not Found.
    NetError refused = makeNetError(NetErrorKind::ServerRefused, "The server answered: 404 Not Found");
    refused.replyCode = 404;
    refused.replyText = "Not Found";
    EXPECT_EQ(versionFailureText(refused), "Failed : 404 Not Found");
    // An abort has its own text, with the same Failed : 404 prefix.
    EXPECT_EQ(versionFailureText(makeNetError(NetErrorKind::Aborted, "Stopped on request")),
              "Failed : 404 Connection aborted on request");
    // Every other kind, including ServerRefused without a reply code, gives one fixed text, and
    // the detail string never appears.
    for (NetErrorKind kind : {NetErrorKind::ConnectionLost, NetErrorKind::HostNotFound, NetErrorKind::Failed,
                              NetErrorKind::CertificateUntrusted, NetErrorKind::ServerRefused})
        EXPECT_EQ(versionFailureText(makeNetError(kind, "x")), "Fail: Unable to check the last version.");
    // The refused path follows a carriage return inside the text.
    EXPECT_EQ(versionFileRefusedText("/opt/orv/version.txt"), "Fail: Unable to create the file\r/opt/orv/version.txt");
}

TEST(VersionCheckProxy, FromThePagesFields)
{
    // An empty host means no proxy, whatever the other fields say. An empty port gives 80, and
    // credentials are kept only when authenticate is set. A port that is not all digits, or is too
    // large like 123456, gives 0 while type and host stay set.
    const struct {
        const char* host;
        const char* port;
        bool authenticate;
        ProxySettings expected;
    } cases[] = {
        {"", "3128", true, {}},
        {"proxy.lan", "3128", false, {ProxyType::Http, "proxy.lan", 3128, "", ""}},
        {"proxy.lan", "", false, {ProxyType::Http, "proxy.lan", 80, "", ""}},
        {"proxy.lan", "8080", true, {ProxyType::Http, "proxy.lan", 8080, "zoé", "pw"}},
        // Refused when the proxy is set: not a port.
        {"proxy.lan", "12ab", false, {ProxyType::Http, "proxy.lan", 0, "", ""}},
        {"proxy.lan", "123456", false, {ProxyType::Http, "proxy.lan", 0, "", ""}},
    };
    for (const auto& c : cases) {
        // The same user and password are passed in every case; the expected values show them kept
        // only when authenticate is true.
        const ProxySettings p = versionCheckProxy(c.host, c.port, c.authenticate, "zoé", "pw");
        EXPECT_EQ(p.type, c.expected.type) << c.host << " " << c.port;
        EXPECT_EQ(p.host, c.expected.host);
        EXPECT_EQ(p.port, c.expected.port) << c.port;
        EXPECT_EQ(p.user, c.expected.user);
        EXPECT_EQ(p.password, c.expected.password);
    }
}

class VersionDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test stops here if the server did not come up, and the server's log tells why.
        ASSERT_TRUE(server.ready()) << server.log();
        // Every test starts from a known good version file, so a failed download can be shown to
        // leave it unchanged.
        dir.write("version.txt", kLastGood);
    }

    VersionCheckResult check(const std::string& path, const StopEvent* stop = nullptr)
    {
        VersionCheckRequest request;
        request.url = server.url(path);
        // The result is written through StagedFile on version.txt. Each trace line is collected,
        // so a test can check that the exchange was traced.
        return runVersionCheck(request, StagedFile(dir.file("version.txt").string()), stop, systemClock(),
                               [this](TraceDirection, const std::string& line) { trace.push_back(line); });
    }

    // Its VerRef differs from every served file, so a replaced file shows up when it is read back.
    static constexpr const char* kLastGood = "[VersionFR]\r\nVerRef=3.6.5.0.EN\r\n";
    HttpServerPeer server;
    TempDir dir;
    std::vector<std::string> trace;
};

TEST_F(VersionDownloadTest, ANewFileReplacesTheLastOneAndIsRead)
{
    const std::string file = "[VersionFR]\r\nVerRef=3.6.0.0.EN\r\n[InfoFR]\r\nInfo=Hello\r\n";
    server.serve("version.txt", file);
    const VersionCheckResult r = check("/files/version.txt");
    EXPECT_TRUE(r.completed);
    EXPECT_TRUE(r.failure.ok()) << r.failure.detail;
    EXPECT_EQ(r.text, "You are currently using the last version.\r\rHello");
    // The downloaded bytes replace the file exactly, CRLF line ends included, and no other file is
    // left in the folder.
    EXPECT_EQ(dir.read("version.txt"), file);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"version.txt"});
    EXPECT_FALSE(trace.empty());
}

TEST_F(VersionDownloadTest, AFailedDownloadKeepsTheLastGoodFile)
{
    // The first two paths expect a reply code and reason in the text; the other three expect the
    // fixed failure text.
    const struct {
        const char* path;
        const char* text;
    } cases[] = {
        {"/missing", "Failed : 404 Version file gone"},
        {"/files/none.txt", "Failed : 404 Not Found"},
        {"/close", "Fail: Unable to check the last version."},
        {"/big", "Fail: Unable to check the last version."},
        {"/bigchunked", "Fail: Unable to check the last version."},
    };
    for (const auto& c : cases) {
        const VersionCheckResult r = check(c.path);
        EXPECT_FALSE(r.completed) << c.path;
        EXPECT_EQ(r.text, c.text) << c.path;
        // After every failure, the last good bytes must still be there and no extra file may
        // remain.
        EXPECT_EQ(dir.read("version.txt"), kLastGood) << c.path;
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"version.txt"}) << c.path;
    }
}

TEST_F(VersionDownloadTest, TheAbortEndsASlowDownload)
{
    StopEvent stop;
    std::thread user([&] {
        // The stop is signalled only after the server has seen the request, so the abort ends a
        // download already under way rather than preventing it.
        server.waitForRequest();
        stop.signal();
    });
    const VersionCheckResult r = check("/slow", &stop);
    user.join();
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.failure.kind, NetErrorKind::Aborted);
    // An aborted download shows the same text that versionFailureText gives for an abort.
    EXPECT_EQ(r.text, "Failed : 404 Connection aborted on request");
    EXPECT_EQ(dir.read("version.txt"), kLastGood);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"version.txt"});
}

} // namespace
} // namespace orv
