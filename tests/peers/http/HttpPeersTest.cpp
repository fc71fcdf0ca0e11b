// The web server and the HTTP proxy of the version-check tests, proved with
// the curl command-line tool.
#include "HttpPeers.h"
#include "MissingPeer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// exitCode stays -1 when curl has not exited within the 30 s wait.
struct CurlRun {
    int exitCode = -1;
    std::string output;
};

// Every call gets -sS and a 20 s limit; curl takes the last --max-time it is given, so a caller's
// own value overrides this one. The 30 s wait leaves room above curl's limit.
CurlRun curl(std::vector<std::string> args)
{
    std::vector<std::string> argv = {"curl", "-sS", "--max-time", "20"};
    argv.insert(argv.end(), args.begin(), args.end());
    PeerProcess p({.argv = argv});
    CurlRun run;
    run.exitCode = p.waitForExit(30s).value_or(-1);
    run.output = p.output();
    return run;
}

// The server member starts during fixture construction, before SetUp checks whether it is ready.
class HttpPeersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!programAvailable("curl"))
            ORV_SKIP_MISSING() << "curl is not installed";
        ASSERT_TRUE(server.ready()) << server.log();
        // Several cases below look for this file's "VerRef=9".
        server.serve("version.txt", "[VersionFR]\nVerRef=9\n");
    }
    HttpServerPeer server;
};

TEST_F(HttpPeersTest, RoutesAnswerAsDocumented)
{
    // -i puts the status line and headers into the output. Without -f, curl exits 0 on HTTP errors
    // such as 404, and 52 is curl's code for an empty reply.
    const struct {
        const char* path;
        int exitCode;
        const char* expected; // in the output
    } cases[] = {
        {"/files/version.txt", 0, "VerRef=9"},
        {"/files/none.txt", 0, "HTTP/1.1 404 Not Found"},
        {"/missing", 0, "HTTP/1.1 404 Version file gone"},
        {"/redirect", 0, "VerRef=9"},
        {"/close", 52, "Empty reply from server"},
        {"/big", 0, "Content-Length: 70000"},
    };
    for (const auto& c : cases) {
        const CurlRun run = curl({"-i", "-L", server.url(c.path)});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.path << ": " << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << c.path << ": " << run.output;
    }
    // size_download counts body bytes after chunked decoding, so the total matches /big's
    // Content-Length.
    const CurlRun chunked = curl({"-o", "/dev/null", "-w", "%{size_download}", server.url("/bigchunked")});
    EXPECT_EQ(chunked.output, "70000");
    const CurlRun slow = curl({"--max-time", "1", server.url("/slow")});
    EXPECT_EQ(slow.exitCode, 28) << slow.output; // curl's time-out: the body never comes

    // The first request logged is the first case above. "VIA -" shows that a direct request
    // carries no Via header.
    ASSERT_FALSE(server.requests().empty());
    EXPECT_NE(server.requests().front().find("REQUEST /files/version.txt FROM 127.0.0.1 VIA - AGENT curl/"),
              std::string::npos)
        << server.requests().front();
}

TEST_F(HttpPeersTest, TinyproxyRelaysWithItsViaHeaderAndAsksForItsLogIn)
{
    if (auto missing = TinyProxyPeer::missingProgram())
        ORV_SKIP_MISSING() << *missing << " is not installed";
    TinyProxyPeer open;
    ASSERT_TRUE(open.ready()) << open.log();
    const std::string openProxy = "http://127.0.0.1:" + std::to_string(open.port());
    CurlRun run = curl({"-x", openProxy, server.url("/files/version.txt")});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("VerRef=9"), std::string::npos) << run.output;
    // SetUp sends no request, so the relayed one is the only one the server has seen.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("(tinyproxy/"), std::string::npos) << server.requests()[0];
    EXPECT_NE(open.log().find("GET " + server.url("/files/version.txt")), std::string::npos) << open.log();

    TinyProxyPeer guarded({.user = "alice", .password = "s3cret-pw"});
    ASSERT_TRUE(guarded.ready()) << guarded.log();
    const std::string guardedProxy = "http://127.0.0.1:" + std::to_string(guarded.port());
    // Without credentials, the proxy answers 407 itself. The count of two at the end shows that
    // only the authenticated request reached the server.
    run = curl({"-o", "/dev/null", "-w", "%{http_code}", "-x", guardedProxy, server.url("/files/version.txt")});
    EXPECT_EQ(run.output, "407");
    run = curl({"-x", guardedProxy, "--proxy-user", "alice:s3cret-pw", server.url("/files/version.txt")});
    EXPECT_NE(run.output.find("VerRef=9"), std::string::npos) << run.output;
    EXPECT_EQ(server.requests().size(), 2u);
}

} // namespace
} // namespace orv::test
