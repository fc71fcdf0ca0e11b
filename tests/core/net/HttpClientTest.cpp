// The HTTP client against the test web server and tinyproxy: what it asks
// for, the statuses and reasons it reports, the failures, the size limit,
// the abort, the proxy with and without its log-in, and HTTPS verified.
#include "HttpPeers.h"
#include "MissingPeer.h"
#include "SmtpPeer.h"

#include "core/net/HttpClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <chrono>
#include <thread>

namespace orv::test {
namespace {

using namespace std::chrono_literals;

const TransferLimits kLimits{30s, 20s};

struct Get {
    NetError error;
    std::string body;
    std::vector<std::string> trace;

    bool traced(const std::string& fragment) const
    {
        for (const auto& line : trace)
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }
};

Get get(const HttpGetRequest& request, const StopEvent* stop = nullptr)
{
    HttpClient client;
    client.transfer().setStopEvent(stop);
    Get result;
    client.setTraceHandler([&](TraceDirection, const std::string& line) { result.trace.push_back(line); });
    result.error = client.get(request, kLimits, [&](const char* data, std::size_t size) {
        result.body.append(data, size);
        return true;
    });
    return result;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.ready()) << server.log();
        server.serve("version.txt", kVersion);
    }

    HttpGetRequest request(const std::string& path, std::size_t maxBody = 64 * 1024) const
    {
        HttpGetRequest r;
        r.url = server.url(path);
        r.maxBodyBytes = maxBody;
        return r;
    }

    static constexpr const char* kVersion = "[VersionFR]\r\nVerRef=3.7.0.0.EN\r\n";
    HttpServerPeer server;
};

TEST_F(HttpClientTest, AsksAsAnOldBrowserAndFollowsRedirections)
{
    for (const char* path : {"/files/version.txt", "/redirect"}) {
        const Get g = get(request(path));
        EXPECT_TRUE(g.error.ok()) << path << ": " << g.error.detail;
        EXPECT_EQ(g.body, kVersion) << path;
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], "REQUEST /files/version.txt FROM 127.0.0.1 VIA - AGENT Mozilla/3.0 (compatible) ACCEPT "
                           "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    EXPECT_NE(requests[2].find("REQUEST /files/version.txt"), std::string::npos);

    // A password written into the address never shows, as typed or decoded,
    // also where libcurl names the address again on a redirection.
    HttpGetRequest withPassword = request("/redirect");
    withPassword.url.insert(std::string("http://").size(), "bob:pw%3Asecret7@");
    const Get g = get(withPassword);
    EXPECT_TRUE(g.error.ok()) << g.error.detail;
    EXPECT_TRUE(g.traced("****"));
    for (std::string line : g.trace) {
        // libcurl writes the escapes again in its own case.
        std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(line.find("pw%3asecret7"), std::string::npos) << line;
        EXPECT_EQ(line.find("pw:secret7"), std::string::npos) << line;
    }

    // However short, the password is masked where it stands, and nothing
    // else is touched where the same text appears ("HTTP/1.1").
    HttpGetRequest shortPassword = request("/redirect");
    shortPassword.url.insert(std::string("http://").size(), "bob:1.1@");
    const Get s = get(shortPassword);
    EXPECT_TRUE(s.error.ok()) << s.error.detail;
    EXPECT_TRUE(s.traced("GET /redirect HTTP/1.1"));
    EXPECT_TRUE(s.traced("Authorization: Basic ****"));
    EXPECT_TRUE(s.traced("'http://bob:****@127.0.0.1:"));
    for (const auto& line : s.trace) {
        EXPECT_EQ(line.find("bob:1.1"), std::string::npos) << line;
        EXPECT_EQ(line.find("Ym9iOjEuMQ"), std::string::npos) << line; // base64 of bob:1.1
    }

    // Without a scheme the address is a web one.
    HttpGetRequest bare = request("/files/version.txt");
    bare.url = bare.url.substr(std::string("http://").size());
    EXPECT_EQ(get(bare).body, kVersion);
}

TEST_F(HttpClientTest, FailuresSayWhatHappened)
{
    const int closedPort = freeLoopbackPort();
    const struct {
        std::string url;
        NetErrorKind kind;
        int code;
        const char* reason;
    } cases[] = {
        // The server's own reason phrase; its long error page is not read.
        {server.url("/missing"), NetErrorKind::ServerRefused, 404, "Version file gone"},
        {server.url("/files/none.txt"), NetErrorKind::ServerRefused, 404, "Not Found"},
        {server.url("/close"), NetErrorKind::ConnectionLost, 0, ""},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/version.txt", NetErrorKind::ConnectionRefused, 0, ""},
        // Web addresses only, also where a redirection points.
        {server.url("/ftp-redirect"), NetErrorKind::Failed, 0, ""},
        {"file:///etc/passwd", NetErrorKind::Failed, 0, ""},
        {"ftp://127.0.0.1:" + std::to_string(closedPort) + "/version.txt", NetErrorKind::Failed, 0, ""},
        {"", NetErrorKind::BadSettings, 0, ""},
    };
    for (const auto& c : cases) {
        HttpGetRequest r;
        r.url = c.url;
        const Get g = get(r);
        EXPECT_EQ(g.error.kind, c.kind) << c.url << ": " << g.error.detail;
        EXPECT_EQ(g.error.replyCode, c.code) << c.url;
        EXPECT_EQ(g.error.replyText, c.reason) << c.url;
        EXPECT_EQ(g.body, "") << c.url;
    }
    EXPECT_EQ(server.requests().size(), 4u) << server.log(); // no request followed the ftp redirection
}

TEST_F(HttpClientTest, ABodyOverTheLimitIsRefused)
{
    // Announced by its length: refused before any of it is read.
    Get g = get(request("/big"));
    EXPECT_EQ(g.error.kind, NetErrorKind::Failed);
    EXPECT_EQ(g.error.detail, "The answer is larger than 65536 bytes");
    EXPECT_EQ(g.body, "");
    // In chunks without a length: refused once the limit is passed.
    g = get(request("/bigchunked"));
    EXPECT_EQ(g.error.kind, NetErrorKind::Failed);
    EXPECT_EQ(g.error.detail, "The answer is larger than 65536 bytes");
    EXPECT_LE(g.body.size(), 65536u);
    // Without a limit both come whole.
    EXPECT_EQ(get(request("/bigchunked", 0)).body.size(), 70000u);
    EXPECT_EQ(get(request("/big", 70000)).body.size(), 70000u);
}

TEST_F(HttpClientTest, TheStopEventEndsASlowAnswerAtOnce)
{
    StopEvent stop;
    // The stop comes from another thread while the client waits for the body.
    std::thread stopper([&] {
        server.waitForRequest();
        stop.signal();
    });
    const auto started = std::chrono::steady_clock::now();
    const Get g = get(request("/slow"), &stop);
    stopper.join();
    EXPECT_EQ(g.error.kind, NetErrorKind::Aborted);
    // Not the server's minute of silence, nor our limits.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST(HttpClientUrl, APasswordInTheAddressIsNeverShown)
{
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"http://web.test/v.txt", "http://web.test/v.txt"},
        {"http://ann:pw@web.test:81/v.txt", "http://ann:****@web.test:81/v.txt"},
        {"https://ann:p@ss@web.test", "https://ann:****@web.test"},
        {"ann:pw@web.test/a@b", "ann:****@web.test/a@b"},
        {"http://ann@web.test/", "http://ann@web.test/"},
        {"http://web.test/user:x@y", "http://web.test/user:x@y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskedUrl(c.url), c.shown) << c.url;
}

TEST(HttpClientUrl, EveryAddressInALineHasItsPasswordMaskedByPosition)
{
    const struct {
        const char* line;
        const char* shown;
    } cases[] = {
        {"Issue another request to this URL: 'http://u:abc@web.test:81/v.txt'",
         "Issue another request to this URL: 'http://u:****@web.test:81/v.txt'"},
        {"Location: https://u:p%40ss@web.test/?q=http://x:y@z", "Location: https://u:****@web.test/?q=http://x:****@z"},
        {"GET http://a:b@h/ HTTP/1.1 and ftp://c:d@e", "GET http://a:****@h/ HTTP/1.1 and ftp://c:****@e"},
        // Not a password: a user alone, a port, an "@" past the host, no scheme.
        {"http://ann@web.test/ http://web.test:80/a@b", "http://ann@web.test/ http://web.test:80/a@b"},
        {"USER bob@ftp.test:2121", "USER bob@ftp.test:2121"},
        {"see ://a:b@c and a:b@c", "see ://a:b@c and a:b@c"},
        {"http://u:@h", "http://u:****@h"},
        // Quotes may stand in a password; libcurl writes its path at least.
        {"URL: 'http://u:a'b\"c@web.test/'", "URL: 'http://u:****@web.test/'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(maskAddressPasswords(c.line), c.shown) << c.line;
}

// With an environment's no_proxy naming every host: the proxy the settings
// name still carries every request.
class HttpClientProxyTest : public HttpClientTest {
protected:
    void SetUp() override
    {
        if (auto missing = TinyProxyPeer::missingProgram())
            ORV_SKIP_MISSING() << *missing << " is not installed";
        ::setenv("no_proxy", "*", 1);
        ::setenv("NO_PROXY", "*", 1);
        HttpClientTest::SetUp();
    }
    void TearDown() override
    {
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
    }

    static ProxySettings via(const TinyProxyPeer& proxy, std::string user = {}, std::string password = {})
    {
        return {ProxyType::Http, "127.0.0.1", proxy.port(), std::move(user), std::move(password)};
    }
};

TEST_F(HttpClientProxyTest, GoesThroughTheProxy)
{
    TinyProxyPeer proxy;
    ASSERT_TRUE(proxy.ready()) << proxy.log();
    HttpGetRequest r = request("/files/version.txt");
    r.proxy = via(proxy);
    const Get g = get(r);
    ASSERT_TRUE(g.error.ok()) << g.error.detail;
    EXPECT_EQ(g.body, kVersion);
    // The server saw the proxy's mark, the proxy the whole address.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_NE(server.requests()[0].find("(tinyproxy/"), std::string::npos) << server.requests()[0];
    EXPECT_NE(proxy.log().find("GET " + server.url("/files/version.txt")), std::string::npos) << proxy.log();
    EXPECT_TRUE(g.traced("GET " + server.url("/files/version.txt") + " HTTP/1.1"));
}

TEST_F(HttpClientProxyTest, TheProxysLogInIsSentAndNeverTraced)
{
    const std::string password = "s3cret-pw";
    TinyProxyPeer proxy({.user = "alice", .password = password});
    ASSERT_TRUE(proxy.ready()) << proxy.log();
    HttpGetRequest r = request("/files/version.txt");

    r.proxy = via(proxy);
    Get g = get(r);
    EXPECT_EQ(g.error.kind, NetErrorKind::ServerRefused);
    EXPECT_EQ(g.error.replyCode, 407);
    EXPECT_EQ(g.error.replyText, "Proxy Authentication Required");
    // tinyproxy answers a wrong password as "401 Unauthorized".
    r.proxy = via(proxy, "alice", "wrong-pw");
    g = get(r);
    EXPECT_EQ(g.error.kind, NetErrorKind::ServerRefused);
    EXPECT_EQ(g.error.replyCode, 401);
    EXPECT_EQ(g.error.replyText, "Unauthorized");
    EXPECT_TRUE(server.requests().empty());

    r.proxy = via(proxy, "alice", password);
    g = get(r);
    ASSERT_TRUE(g.error.ok()) << g.error.detail;
    EXPECT_EQ(g.body, kVersion);
    EXPECT_TRUE(g.traced("Proxy-Authorization: Basic ****"));
    for (const auto& line : g.trace) {
        EXPECT_EQ(line.find(password), std::string::npos) << line;
        EXPECT_EQ(line.find("YWxpY2U6czNjcmV0LXB3"), std::string::npos) << line; // base64 of alice:s3cret-pw
    }
}

class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto made = makeTestCertificates(work.path() / "certs");
        if (!made)
            ORV_SKIP_MISSING() << "openssl could not make the test certificates";
        certs = *made;
        server = std::make_unique<HttpServerPeer>(
            HttpServerPeer::Options{.certFile = certs.serverPem.string(), .keyFile = certs.serverKey.string()});
        ASSERT_TRUE(server->ready()) << server->log();
        server->serve("version.txt", "[VersionFR]\n");
    }
    TempDir work;
    TestCertificates certs;
    std::unique_ptr<HttpServerPeer> server;
};

TEST_F(HttpsTest, TheServerIsVerifiedDirectAndThroughTheProxy)
{
    HttpGetRequest r;
    r.url = server->url("/files/version.txt");
    // A private CA is not one the system trusts.
    EXPECT_EQ(get(r).error.kind, NetErrorKind::CertificateUntrusted);
    r.tls.caFile = certs.caPem.string();
    Get g = get(r);
    EXPECT_TRUE(g.error.ok()) << g.error.detail;
    EXPECT_EQ(g.body, "[VersionFR]\n");

    if (auto missing = TinyProxyPeer::missingProgram())
        ORV_SKIP_MISSING() << "HTTPS through a proxy not tried: " << *missing << " is not installed";
    TinyProxyPeer proxy({.user = "alice", .password = "s3cret-pw"});
    ASSERT_TRUE(proxy.ready()) << proxy.log();
    r.url = server->url("/files/version.txt");
    r.proxy = {ProxyType::Http, "127.0.0.1", proxy.port(), "alice", "s3cret-pw"};
    g = get(r);
    EXPECT_TRUE(g.error.ok()) << g.error.detail;
    EXPECT_NE(proxy.log().find("CONNECT 127.0.0.1:" + std::to_string(server->port())), std::string::npos)
        << proxy.log();
    // The tunnel refused: its status and reason, as for a plain request.
    r.proxy.user.clear();
    g = get(r);
    EXPECT_EQ(g.error.kind, NetErrorKind::ServerRefused);
    EXPECT_EQ(g.error.replyCode, 407);
    EXPECT_EQ(g.error.replyText, "Proxy Authentication Required");
    r.proxy.user = "alice";
    r.proxy.password = "s3cret-pw";
    r.tls.caFile.clear();
    EXPECT_EQ(get(r).error.kind, NetErrorKind::CertificateUntrusted);
}

} // namespace
} // namespace orv::test
