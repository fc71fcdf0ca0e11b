// The FTP server and the proxies the FTP client is tested against, proved
// with the curl command-line tool. Each case also states the libcurl options
// curl used (its --libcurl output): the options our client must set for
// that connection type.
#include "FtpPeers.h"
#include "MissingPeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>

namespace orv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// curl before 8.10 closes a TLS data connection without reading the TLS 1.3
// session ticket the server sent: the close becomes a reset and the server
// loses the end of the upload it had not read yet (the upload client caps
// FTPS at TLS 1.2 for the same reason): the uploads here say "--tls-max 1.2".

struct CurlRun {
    int exitCode = -1;
    std::string output;
    std::string libcurl; // the equivalent libcurl program curl wrote
};

class FtpPeersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!programAvailable("curl"))
            ORV_SKIP_MISSING() << "curl is not installed";
        // Large enough to take many segments through the relays.
        std::mt19937 rng(11);
        picture.resize(300 * 1024);
        for (char& c : picture)
            c = static_cast<char>(rng());
        work.write("picture.jpg", picture);
    }

    CurlRun curl(std::vector<std::string> args) const
    {
        const fs::path code = work.file("libcurl.c");
        fs::remove(code);
        std::vector<std::string> argv = {"curl", "-sS", "--max-time", "20", "--libcurl", code.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        PeerProcess p({.argv = argv});
        CurlRun run;
        run.exitCode = p.waitForExit(30s).value_or(-1);
        run.output = p.output();
        if (fs::exists(code))
            run.libcurl = readFile(code);
        return run;
    }

    // curl -T picture --user user:password URL, plus options.
    CurlRun upload(const FtpServerPeer& server, const std::string& url, std::vector<std::string> options = {}) const
    {
        options.insert(options.end(), {"-T", work.file("picture.jpg").string(), "--user",
                                       server.options().user + ":" + server.options().password, url});
        return curl(options);
    }

    void expectStored(const FtpServerPeer& server, const std::string& name) const
    {
        const fs::path stored = server.root() / fs::u8path(name);
        ASSERT_TRUE(fs::exists(stored)) << name << "\n" << server.log();
        EXPECT_TRUE(readFile(stored) == picture) << name << " differs";
    }

    TempDir work;
    std::string picture;
};

// What a peer logged since a mark, so each case checks its own lines.
struct LogMark {
    std::size_t at;
    template <typename Peer>
    std::string since(const Peer& peer) const
    {
        return peer.log().substr(std::min(at, peer.log().size()));
    }
};
template <typename Peer>
LogMark mark(const Peer& peer)
{
    return {peer.log().size()};
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST_F(FtpPeersTest, DirectUploadsPassiveOrActiveUnderTheExactName)
{
    FtpServerPeer server;
    ASSERT_TRUE(server.ready()) << server.log();
    fs::create_directory(server.root() / "web cam");
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string urlPath, storedAs, command, libcurlOption;
    } cases[] = {
        {"extended passive, curl's default", {}, "/IMAGE01.jpg", "IMAGE01.jpg", "EPSV", ""},
        // CURLOPT_FTP_USE_EPSV = 0 (curl's --libcurl leaves it out).
        {"passive", {"--disable-epsv"}, "/image01.jpg", "image01.jpg", "PASV", ""},
        {"active", {"-P", "-"}, "/active.jpg", "active.jpg", "EPRT", "CURLOPT_FTPPORT, \"-\""},
        // The URL path is percent-encoded (curl_easy_escape per segment); the
        // server gets the bytes back, the folder through its own CWD.
        {"folder and name with space, #, % and UTF-8",
         {},
         "/web%20cam/My%20page%20%232%20100%25%20%C3%A9t%C3%A9.htm",
         "web cam/My page #2 100% \xC3\xA9t\xC3\xA9.htm",
         "CWD",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto m = mark(server);
        const auto run = upload(server, server.url(c.urlPath), c.options);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        expectStored(server, c.storedAs);
        EXPECT_TRUE(has(m.since(server), "PEER 127.0.0.1"));
        EXPECT_TRUE(has(m.since(server), c.command)) << m.since(server);
        EXPECT_TRUE(has(run.libcurl, "CURLOPT_UPLOAD, 1L"));
        if (!c.libcurlOption.empty()) {
            EXPECT_TRUE(has(run.libcurl, c.libcurlOption)) << run.libcurl;
        }
    }
}

TEST_F(FtpPeersTest, RefusalsEndWithTheirOwnCodesAndStoreNothing)
{
    FtpServerPeer server;
    ASSERT_TRUE(server.ready()) << server.log();
    const std::string refused = FtpServerPeer::kRefusedFolder, readOnly = FtpServerPeer::kReadOnlyFolder;
    struct Case {
        const char* what;
        std::string user, urlPath;
        int exitCode; // curl's, the CURLcode
    } cases[] = {
        {"login refused", "orv:wrong", "/a.jpg", 67},          // CURLE_LOGIN_DENIED
        {"folder refused", "", "/" + refused + "/a.jpg", 9},   // CURLE_REMOTE_ACCESS_DENIED
        {"upload refused", "", "/" + readOnly + "/a.jpg", 25}, // CURLE_UPLOAD_FAILED
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = c.user.empty() ? upload(server, server.url(c.urlPath))
                                  : curl({"-T", work.file("picture.jpg").string(), "--user", c.user,
                                          server.url(c.urlPath)});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    }
    EXPECT_FALSE(fs::exists(server.root() / "a.jpg"));
    EXPECT_TRUE(fs::is_empty(server.root() / refused));
    EXPECT_TRUE(fs::is_empty(server.root() / readOnly));
}

TEST_F(FtpPeersTest, ExplicitTlsIsRequiredAndTheCertificateChecked)
{
    if (!programAvailable("openssl"))
        ORV_SKIP_MISSING() << "openssl is not installed";
    FtpServerPeer server({.security = FtpSecurity::ExplicitTls});
    ASSERT_TRUE(server.ready()) << server.log();

    // CURLOPT_USE_SSL = CURLUSESSL_ALL, CURLOPT_CAINFO. The command-line
    // tool has no option for CURLOPT_FTPSSLAUTH: it asks "AUTH SSL" first,
    // CURLFTPAUTH_TLS makes it "AUTH TLS"; the server takes both.
    auto m = mark(server);
    auto run = upload(server, server.url("/tls.jpg"), {"--ssl-reqd", "--cacert", server.caFile(), "--tls-max", "1.2"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    expectStored(server, "tls.jpg");
    EXPECT_TRUE(has(m.since(server), "AUTH SSL 234")) << m.since(server);
    EXPECT_TRUE(has(m.since(server), "PROT P 200")) << m.since(server);
    EXPECT_TRUE(has(run.libcurl, "CURLOPT_USE_SSL, (long)CURLUSESSL_ALL")) << run.libcurl;
    EXPECT_TRUE(has(run.libcurl, "CURLOPT_CAINFO, \"" + server.caFile() + "\"")) << run.libcurl;

    // A certificate nobody vouches for, and a client without TLS.
    run = upload(server, server.url("/untrusted.jpg"), {"--ssl-reqd"});
    EXPECT_EQ(run.exitCode, 60) << run.output; // CURLE_PEER_FAILED_VERIFICATION
    run = upload(server, server.url("/plain.jpg"));
    EXPECT_EQ(run.exitCode, 67) << run.output; // "550 SSL/TLS required on the control channel."
    EXPECT_FALSE(fs::exists(server.root() / "untrusted.jpg"));
    EXPECT_FALSE(fs::exists(server.root() / "plain.jpg"));
}

TEST_F(FtpPeersTest, ImplicitTlsFromTheFirstByte)
{
    if (!programAvailable("openssl"))
        ORV_SKIP_MISSING() << "openssl is not installed";
    FtpServerPeer server({.security = FtpSecurity::ImplicitTls});
    ASSERT_TRUE(server.ready()) << server.log();
    ASSERT_TRUE(server.url().starts_with("ftps://"));

    // An ftps:// URL; curl protects the data connection too (PROT P).
    const auto m = mark(server);
    auto run = upload(server, server.url("/implicit.jpg"), {"--cacert", server.caFile(), "--tls-max", "1.2"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    expectStored(server, "implicit.jpg");
    EXPECT_TRUE(has(m.since(server), "PROT P 200")) << m.since(server);
    EXPECT_FALSE(has(m.since(server), "AUTH"));

    run = upload(server, server.url("/untrusted.jpg"));
    EXPECT_EQ(run.exitCode, 60) << run.output;
}

// libcurl 7.87 and 7.88 (Debian 12) leave the data connection of an active
// transfer in clear text when TLS is on (curl/curl#10666, mended in 8.0):
// the server refuses it. Active mode over TLS cannot work with them.
TEST_F(FtpPeersTest, ActiveModeOverTls)
{
    if (!programAvailable("openssl"))
        ORV_SKIP_MISSING() << "openssl is not installed";
    const auto version = curl({"--version"}).output;
    std::smatch m;
    if (std::regex_search(version, m, std::regex(R"(libcurl/(\d+)\.)")) && std::stoi(m[1]) < 8)
        GTEST_SKIP() << "libcurl before 8.0 sends active TLS data in clear: " << version.substr(0, version.find('\n'));
    FtpServerPeer server({.security = FtpSecurity::ExplicitTls});
    ASSERT_TRUE(server.ready()) << server.log();
    const auto run = upload(server, server.url("/active-tls.jpg"),
                            {"--ssl-reqd", "--cacert", server.caFile(), "-P", "-", "--tls-max", "1.2"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    expectStored(server, "active-tls.jpg");
}

// The server below accepts only the proxies' outgoing address.
class ThroughProxyTest : public FtpPeersTest {
protected:
    void SetUp() override
    {
        FtpPeersTest::SetUp();
        if (IsSkipped())
            return;
        server = std::make_unique<FtpServerPeer>(FtpServerPeer::Options{.onlyFrom = kProxySourceAddress});
        ASSERT_TRUE(server->ready()) << server->log();
        // A client that bypasses the proxy is turned away ("421"; curl
        // reports any 421 as CURLE_OPERATION_TIMEDOUT, so a client must look
        // at the reply code to tell it from a real time-out).
        const auto run = upload(*server, server->url("/bypass.jpg"));
        EXPECT_EQ(run.exitCode, 28) << run.output;
        EXPECT_TRUE(has(server->log(), std::string("TURNED AWAY 127.0.0.1"))) << server->log();
    }

    void expectThroughProxy(const LogMark& m) const
    {
        const auto lines = m.since(*server);
        EXPECT_TRUE(has(lines, std::string("PEER ") + kProxySourceAddress)) << lines;
        EXPECT_FALSE(has(lines, "TURNED AWAY")) << lines;
    }

    std::unique_ptr<FtpServerPeer> server;
};

TEST_F(ThroughProxyTest, Socks5WithAndWithoutPassword)
{
    if (auto missing = ProxyPeer::missingProgram(ProxyKind::Socks5))
        ORV_SKIP_MISSING() << *missing << " is not installed";
    ProxyPeer open({.kind = ProxyKind::Socks5});
    ProxyPeer guarded({.kind = ProxyKind::Socks5, .user = "cam", .password = "pr ox:y"});
    ASSERT_TRUE(open.ready()) << open.log();
    ASSERT_TRUE(guarded.ready()) << guarded.log();

    // CURLOPT_PROXY host:port, CURLOPT_PROXYTYPE = CURLPROXY_SOCKS5 (curl
    // resolves the server's name itself), CURLOPT_PROXYUSERNAME and
    // CURLOPT_PROXYPASSWORD (the tool sets both at once: PROXYUSERPWD).
    auto m = mark(*server);
    auto run = upload(*server, server->url("/s5.jpg"), {"--socks5", open.hostPort()});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    expectStored(*server, "s5.jpg");
    expectThroughProxy(m);
    EXPECT_TRUE(has(open.log(), std::string("connected to ") + kFtpServerAddress)) << open.log();
    EXPECT_TRUE(has(run.libcurl, "CURLOPT_PROXY, \"" + open.hostPort() + "\"")) << run.libcurl;
    EXPECT_TRUE(has(run.libcurl, "CURLOPT_PROXYTYPE, (long)CURLPROXY_SOCKS5)")) << run.libcurl;

    m = mark(*server);
    run = upload(*server, server->url("/s5-auth.jpg"),
                 {"--disable-epsv", "--socks5", guarded.hostPort(), "--proxy-user", "cam:pr ox:y"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    expectStored(*server, "s5-auth.jpg");
    expectThroughProxy(m);
    EXPECT_TRUE(has(run.libcurl, "CURLOPT_PROXYUSERPWD, \"cam:pr ox:y\"")) << run.libcurl;

    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"--proxy-user", "cam:wrong"}, std::vector<std::string>{}}) {
        std::vector<std::string> options = {"--socks5", guarded.hostPort()};
        options.insert(options.end(), refused.begin(), refused.end());
        run = upload(*server, server->url("/s5-refused.jpg"), options);
        EXPECT_EQ(run.exitCode, 97) << run.output; // CURLE_PROXY
    }
    EXPECT_FALSE(fs::exists(server->root() / "s5-refused.jpg"));
}

TEST_F(ThroughProxyTest, Socks4ThroughDante)
{
    if (auto missing = ProxyPeer::missingProgram(ProxyKind::Socks4))
        ORV_SKIP_MISSING() << *missing << " is not installed";
    ProxyPeer dante({.kind = ProxyKind::Socks4});
    ASSERT_TRUE(dante.ready()) << dante.log();

    // CURLPROXY_SOCKS4; the user code goes as the SOCKS4 user id
    // (CURLOPT_PROXYUSERNAME, no password).
    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--disable-epsv"}}) {
        const auto m = mark(*server);
        std::vector<std::string> options = {"--socks4", dante.hostPort(), "--proxy-user", "cam:"};
        options.insert(options.end(), mode.begin(), mode.end());
        const auto run = upload(*server, server->url("/s4.jpg"), options);
        EXPECT_EQ(run.exitCode, 0) << run.output << dante.log();
        expectStored(*server, "s4.jpg");
        expectThroughProxy(m);
        EXPECT_TRUE(has(run.libcurl, "CURLOPT_PROXYTYPE, (long)CURLPROXY_SOCKS4)")) << run.libcurl;
    }
    EXPECT_TRUE(has(dante.log(), std::string("tcp/connect")) && has(dante.log(), kProxySourceAddress)) << dante.log();
}

TEST_F(ThroughProxyTest, Socks4aResolvesTheNameAtTheProxy)
{
    // A name only the proxy knows: reaching it proves that the name, not an
    // address, went to the proxy.
    ProxyPeer proxy({.kind = ProxyKind::Socks4a, .user = "cam", .names = {{"ftp.orv.test", kFtpServerAddress}}});
    ASSERT_TRUE(proxy.ready()) << proxy.log();
    const std::string url = "ftp://ftp.orv.test:" + std::to_string(server->port()) + "/s4a.jpg";

    // CURLPROXY_SOCKS4A, the user code as user id.
    const auto m = mark(*server);
    auto run = upload(*server, url, {"--socks4a", proxy.hostPort(), "--proxy-user", "cam:"});
    EXPECT_EQ(run.exitCode, 0) << run.output << proxy.log();
    expectStored(*server, "s4a.jpg");
    expectThroughProxy(m);
    EXPECT_TRUE(has(proxy.log(), "CONNECT user=cam host=ftp.orv.test port=" + std::to_string(server->port())))
        << proxy.log();
    EXPECT_TRUE(has(run.libcurl, "CURLOPT_PROXYTYPE, (long)CURLPROXY_SOCKS4A)")) << run.libcurl;

    run = upload(*server, url, {"--socks4a", proxy.hostPort(), "--proxy-user", "intruder:"});
    EXPECT_EQ(run.exitCode, 97) << run.output;
    EXPECT_TRUE(has(proxy.log(), "REFUSED user=intruder")) << proxy.log();
    // The same proxy speaks plain SOCKS4 (addresses only).
    run = upload(*server, server->url("/s4-plain.jpg"), {"--socks4", proxy.hostPort(), "--proxy-user", "cam:"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

TEST_F(ThroughProxyTest, ClassicFtpProxyLogsInAsUserAtHost)
{
    ProxyPeer proxy({.kind = ProxyKind::FtpProxy});
    ASSERT_TRUE(proxy.ready()) << proxy.log();
    // The client connects to the proxy and logs in as "user@host:port" (the
    // port only when it is not 21) with the server's password: libcurl gets
    // the proxy in the URL and CURLOPT_USERNAME = "orv@127.0.0.2:<port>",
    // CURLOPT_PASSWORD. The tool's --user splits at the first ":", so here
    // the login goes percent-encoded into the URL.
    const std::string login = "orv%40" + std::string(kFtpServerAddress) + "%3A" + std::to_string(server->port());
    const std::string url = "ftp://" + login + ":pa%20ss%3A%231@" + proxy.hostPort();

    for (const std::vector<std::string>& mode : {std::vector<std::string>{}, std::vector<std::string>{"--disable-epsv"}}) {
        const auto m = mark(*server);
        std::vector<std::string> args = mode;
        args.insert(args.end(), {"-T", work.file("picture.jpg").string(), url + "/proxied.jpg"});
        const auto run = curl(args);
        EXPECT_EQ(run.exitCode, 0) << run.output << proxy.log();
        expectStored(*server, "proxied.jpg");
        expectThroughProxy(m);
    }
    EXPECT_TRUE(has(proxy.log(), "LOGIN user=orv host=" + std::string(kFtpServerAddress) +
                                     " port=" + std::to_string(server->port())))
        << proxy.log();
    EXPECT_TRUE(has(proxy.log(), std::string("DATA ") + kFtpServerAddress)) << proxy.log();

    // Active mode and TLS cannot be relayed by such a proxy.
    auto run = curl({"-P", "-", "-T", work.file("picture.jpg").string(), url + "/active.jpg"});
    EXPECT_EQ(run.exitCode, 30) << run.output; // CURLE_FTP_PORT_FAILED
    run = curl({"--ssl-reqd", "-T", work.file("picture.jpg").string(), url + "/tls.jpg"});
    EXPECT_EQ(run.exitCode, 64) << run.output; // CURLE_USE_SSL_FAILED
}

} // namespace
} // namespace orv::test
