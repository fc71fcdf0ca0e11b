// How the upload reaches the server: explicit and implicit TLS with the
// certificate checked, and every connection type of the proxy sheet through
// a real proxy that the server must see the traffic come from.

#include "FtpUploadSupport.h"
#include "MissingPeer.h"

#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

// version_num packs major, minor and patch into hex bytes, so 0x080000 is 8.0.0, the version the
// worker's own log line names for active mode over TLS.
bool activeTlsBroken() { return curl_version_info(CURLVERSION_NOW)->version_num < 0x080000; }
// Older libcurl loses the end of a TLS 1.3 upload to a reset.
bool tls13UploadBroken() { return curl_version_info(CURLVERSION_NOW)->version_num < 0x080a00; }

class FtpTls : public FtpUploadTest {
protected:
    // These tests skip rather than fail when openssl is not installed.
    void SetUp() override
    {
        if (!programAvailable("openssl"))
            ORV_SKIP_MISSING() << "openssl is not installed";
    }
};

TEST_F(FtpTls, ExplicitAndImplicitTlsWithTheServersCertificateChecked)
{
    // Each security mode gets a fresh server and the same checks. Only explicit TLS sends AUTH
    // TLS, because implicit TLS is encrypted from the first byte.
    for (const FtpSecurity security : {FtpSecurity::ExplicitTls, FtpSecurity::ImplicitTls}) {
        const bool implicit = security == FtpSecurity::ImplicitTls;
        SCOPED_TRACE(implicit ? "implicit" : "explicit");
        ASSERT_TRUE(startServer({.security = security}));
        FtpRun r = run({local("ORV0001.jpg")});
        ASSERT_TRUE(r.succeeded()) << r.failureText;
        EXPECT_EQ(stored("IMAGE01.jpg"), picture);
        // On a libcurl older than the tls13UploadBroken limit, the server's log must show that the
        // data connection ran at TLS 1.2.
        if (tls13UploadBroken())
            EXPECT_TRUE(has(server->log(), "DATA TLS TLSv1.2")) << server->log();
        EXPECT_EQ(r.logHas("> AUTH TLS"), !implicit);
        EXPECT_TRUE(r.logHas("> PROT P"));
        // The password appears masked in the run log and must never appear in plain form.
        EXPECT_TRUE(r.logHas("> PASS ?????? (hiden)"));
        EXPECT_FALSE(r.logHas(client.passWord));

        // Without its CA the server is not trusted, and nothing is sent.
        fs::remove(server->root() / "IMAGE01.jpg");
        // With the CA file cleared the client has no way to check the server's certificate. The
        // run must fail as CertificateUntrusted before PASS is sent, and no file may be stored.
        client.caFile.clear();
        r = run({local("ORV0001.jpg")});
        ASSERT_TRUE(r.end);
        EXPECT_EQ(r.end->lParam, 0);
        EXPECT_EQ(r.failure.kind, NetErrorKind::CertificateUntrusted) << r.failure.reason();
        EXPECT_EQ(r.failureText.rfind("Certificate not trusted: ", 0), 0u) << r.failureText;
        EXPECT_FALSE(r.logHas("> PASS"));
        EXPECT_FALSE(fs::exists(server->root() / "IMAGE01.jpg"));
    }
}

TEST_F(FtpTls, ActiveModeOverTlsOnlyWhereTheLibraryProtectsItsData)
{
    ASSERT_TRUE(startServer({.security = FtpSecurity::ExplicitTls}));
    // Active data connection over explicit TLS.
    client.passive = false;
    const FtpRun r = run({local("ORV0001.jpg")});
    ASSERT_TRUE(r.succeeded()) << r.failureText;
    EXPECT_EQ(stored("IMAGE01.jpg"), picture);
    // This libcurl would send the file in clear: passive mode is used.
    EXPECT_EQ(r.logHas("# Active mode over TLS needs libcurl 8.0 or later"), activeTlsBroken());
    EXPECT_EQ(has(server->log(), "EPSV"), activeTlsBroken()) << server->log();
}

// The server accepts only the proxies' outgoing address: an upload that
// arrives went through the proxy. An environment's no_proxy naming every
// host must not take the connection around the proxy the settings name.
class FtpThroughProxy : public FtpUploadTest {
protected:
    // A no_proxy of "*" in either spelling tells libcurl to bypass every proxy; the upload must
    // still go through the proxy named in the settings. The server accepts only
    // kProxySourceAddress, so a run that bypassed the proxy would be turned away.
    void SetUp() override
    {
        ::setenv("no_proxy", "*", 1);
        ::setenv("NO_PROXY", "*", 1);
        ASSERT_TRUE(startServer({.onlyFrom = kProxySourceAddress}));
    }
    // Both variables are removed so they do not carry over into later tests in the same process.
    void TearDown() override
    {
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
    }

    // mark is the server log's length before the run, so only this run's lines are checked. They
    // need a PEER line from the proxy's outgoing address and no TURNED AWAY line.
    void expectThroughProxy(std::size_t mark) const
    {
        const std::string lines = server->log().substr(mark);
        EXPECT_TRUE(has(lines, std::string("PEER ") + kProxySourceAddress)) << lines;
        EXPECT_FALSE(has(lines, "TURNED AWAY")) << lines;
    }

    // Authentication is switched on whenever a user is given, even with an empty password, as the
    // SOCKS 4 cases with user "cam" do.
    static FtpConnectionSettings socks(FtpConnectionType type, const ProxyPeer& proxy, const std::string& user = {},
                                       const std::string& password = {})
    {
        FtpConnectionSettings c;
        c.connectionType = type;
        c.socksServer = kProxyAddress;
        c.socksPort = std::to_string(proxy.port());
        c.socksAuthentication = !user.empty();
        c.socksUsercode = user;
        c.socksPassword = password;
        return c;
    }
};

TEST_F(FtpThroughProxy, EveryConnectionTypeCarriesTheUpload)
{
    const std::string serverPort = std::to_string(server->port());
    // Each case names the proxy to start, the connection type and credentials, the host name given
    // to the client and a line that proves the proxy handled the run. In the SOCKS 4a case only
    // the proxy knows "ftp.orv.test".
    struct Case {
        const char* what;
        ProxyPeer::Options proxy;
        FtpConnectionType type;
        std::string user, password;
        std::string host;     // the server's name as the client gives it
        std::string proxyLog; // what the proxy logged of it
    } cases[] = {
        {"SOCKS 5", {.kind = ProxyKind::Socks5}, FtpConnectionType::Socks5, "", "", kFtpServerAddress,
         std::string("connected to ") + kFtpServerAddress},
        {"SOCKS 5 with a password",
         {.kind = ProxyKind::Socks5, .user = "cam", .password = "pr ox:y"},
         FtpConnectionType::Socks5, "cam", "pr ox:y", kFtpServerAddress,
         std::string("connected to ") + kFtpServerAddress},
        {"SOCKS 4 (dante)", {.kind = ProxyKind::Socks4}, FtpConnectionType::Socks4, "cam", "", kFtpServerAddress,
         "tcp/connect"},
        {"SOCKS 4a with a name only the proxy knows",
         {.kind = ProxyKind::Socks4a, .user = "cam", .names = {{"ftp.orv.test", kFtpServerAddress}}},
         FtpConnectionType::Socks4A, "cam", "", "ftp.orv.test",
         "CONNECT user=cam host=ftp.orv.test port=" + serverPort},
        {"FTP proxy", {.kind = ProxyKind::FtpProxy}, FtpConnectionType::Proxy, "", "", kFtpServerAddress,
         "LOGIN user=orv host=" + std::string(kFtpServerAddress) + " port=" + serverPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case whose proxy program is not installed is noted and skipped, so the other cases
        // still run.
        if (const auto missing = ProxyPeer::missingProgram(c.proxy.kind)) {
            ORV_NOTE_MISSING() << c.what << ": " << *missing << " is not installed";
            continue;
        }
        ProxyPeer proxy(c.proxy);
        ASSERT_TRUE(proxy.ready()) << proxy.log();
        client.hostName = c.host;
        // The FTP proxy case clears the whole connection first, so no SOCKS field from an earlier
        // case remains, and then sets only the type and the proxy's host:port.
        if (c.type == FtpConnectionType::Proxy) {
            client.connection = {};
            client.connection.connectionType = FtpConnectionType::Proxy;
            client.connection.proxyServer = proxy.hostPort();
        } else {
            client.connection = socks(c.type, proxy, c.user, c.password);
        }
        const std::size_t mark = server->log().size();
        const FtpRun r = run({local("ORV0001.jpg")});
        ASSERT_TRUE(r.succeeded()) << r.failureText << "\n" << proxy.log();
        EXPECT_EQ(stored("IMAGE01.jpg"), picture);
        expectThroughProxy(mark);
        EXPECT_TRUE(has(proxy.log(), c.proxyLog)) << proxy.log();
        // A proxy password, such as "pr ox:y" with its space and colon, must be in neither the log
        // file nor the run log.
        if (!c.password.empty()) {
            EXPECT_FALSE(has(r.logFile, c.password));
            EXPECT_FALSE(r.logHas(c.password));
        }
        // The stored picture is removed so the next case's stored() check cannot pass on this
        // case's upload.
        fs::remove(server->root() / "IMAGE01.jpg");
    }
}

TEST_F(FtpThroughProxy, ARefusingProxyAndWhatCannotGoThroughOne)
{
    if (const auto missing = ProxyPeer::missingProgram(ProxyKind::Socks5))
        ORV_SKIP_MISSING() << *missing << " is not installed";
    ProxyPeer guarded({.kind = ProxyKind::Socks5, .user = "cam", .password = "right"});
    ASSERT_TRUE(guarded.ready()) << guarded.log();

    // A wrong proxy password gives ProxyRefused. The failure text is repeated as the run log's
    // last line after "# Reason: ".
    client.connection = socks(FtpConnectionType::Socks5, guarded, "cam", "wrong");
    FtpRun r = run({local("ORV0001.jpg")});
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.failure.kind, NetErrorKind::ProxyRefused) << r.failure.reason();
    EXPECT_EQ(r.failureText.rfind("Proxy or SOCKS server refused: ", 0), 0u) << r.failureText;
    EXPECT_EQ(r.lastRunLine(), "# Reason: " + r.failureText);

    // Active mode cannot come back through a proxy: passive is used.
    client.connection = socks(FtpConnectionType::Socks5, guarded, "cam", "right");
    // The right password with active mode asked for: the worker logs that active mode needs a
    // direct connection, and the server sees EPSV from the proxy's address.
    client.passive = false;
    const std::size_t mark = server->log().size();
    r = run({local("ORV0001.jpg")});
    ASSERT_TRUE(r.succeeded()) << r.failureText;
    EXPECT_TRUE(r.logHas("# Active mode works only on a direct connection"));
    expectThroughProxy(mark);
    EXPECT_TRUE(has(server->log().substr(mark), "EPSV"));

    // TLS cannot go through an FTP proxy (the certificate names the
    // server): refused before anything is sent, never sent in clear.
    ProxyPeer ftpProxy({.kind = ProxyKind::FtpProxy});
    ASSERT_TRUE(ftpProxy.ready()) << ftpProxy.log();
    // The connection is cleared before the FTP proxy is set, so the SOCKS settings do not linger.
    // TLS through an FTP proxy must fail as BadSettings, and the proxy must log no LOGIN, so
    // nothing reached it.
    client.connection = {};
    client.connection.connectionType = FtpConnectionType::Proxy;
    client.connection.proxyServer = ftpProxy.hostPort();
    client.security = static_cast<int>(FtpSecurity::ExplicitTls);
    r = run({local("ORV0001.jpg")});
    EXPECT_EQ(r.failure.kind, NetErrorKind::BadSettings);
    EXPECT_TRUE(has(r.failureText, "TLS cannot go through an FTP proxy")) << r.failureText;
    EXPECT_FALSE(has(ftpProxy.log(), "LOGIN"));
}

} // namespace
} // namespace orv::test
