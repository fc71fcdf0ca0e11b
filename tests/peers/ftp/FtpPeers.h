#pragma once

#include "PeerProcess.h"
#include "TempDir.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

// On loopback a client that bypassed a proxy would reach the server too. So
// the FTP server listens on its own address, the proxies listen on the
// usual one and connect out from a third: a server that only accepts the
// proxies' address proves that the traffic went through them.
inline constexpr const char* kFtpServerAddress = "127.0.0.2";
inline constexpr const char* kProxyAddress = "127.0.0.1";
inline constexpr const char* kProxySourceAddress = "127.0.0.3";

// A self-signed certificate for the server's address and "localhost", made
// by openssl for the run; the certificate file is also the CA file a client
// must be given to trust it.
struct TestCertificate {
    std::string certFile;
    std::string keyFile;
};
std::optional<TestCertificate> makeTestCertificate(const std::filesystem::path& dir, std::string* diagnostics = nullptr);

enum class FtpSecurity {
    Plain,
    ExplicitTls, // "AUTH TLS" (or SSL) required before the login, data protected
    ImplicitTls, // TLS from the first byte (ftps://)
};

// pyftpdlib with one account whose root is a fresh folder. Under the root,
// changing into kRefusedFolder is refused and uploads into kReadOnlyFolder
// are refused. The log (log()) has a line "PEER <address>" for every
// control connection, "TURNED AWAY <address>" for one refused by onlyFrom,
// "RECEIVED <path>" for every upload and the commands that show how the
// client connected (AUTH, PROT, EPSV, PASV, EPRT, PORT, CWD...).
class FtpServerPeer {
public:
    static constexpr const char* kRefusedFolder = "refused";
    static constexpr const char* kReadOnlyFolder = "readonly";

    struct Options {
        std::string user = "orv";
        std::string password = "pa ss:#1";
        FtpSecurity security = FtpSecurity::Plain;
        std::string onlyFrom{}; // empty: any address may connect
        int readLimit = 0;      // plain FTP: uploads arrive at most this many bytes a second
    };

    explicit FtpServerPeer(Options options);
    FtpServerPeer() : FtpServerPeer(Options{}) {}

    // Started and listening; otherwise log() says why.
    bool ready() const { return m_ready; }
    const Options& options() const { return m_options; }
    const std::string& address() const { return m_address; }
    int port() const { return m_port; }
    const std::filesystem::path& root() const { return m_root; }
    // For the TLS servers: the file a client must trust.
    const std::string& caFile() const { return m_certificate.certFile; }
    std::string log() const;
    // "ftp://127.0.0.2:<port>" (ftps:// for implicit TLS) + path.
    std::string url(const std::string& path = "/") const;

private:
    Options m_options;
    TempDir m_dir;
    std::filesystem::path m_root;
    std::string m_address = kFtpServerAddress;
    int m_port = 0;
    TestCertificate m_certificate;
    std::string m_setupError;
    std::unique_ptr<PeerProcess> m_process;
    bool m_ready = false;
};

enum class ProxyKind {
    Socks5,   // microsocks; user and password when given
    Socks4,   // dante's danted, from a generated configuration
    Socks4a,  // our fixture: resolves names itself; user is the only user id it accepts
    FtpProxy, // our fixture: "USER user@host[:port]", control and passive data relayed
};

// A proxy listening on kProxyAddress and connecting out from
// kProxySourceAddress. Its log shows what it relayed: microsocks
// "connected to <host>:<port>", dante "tcp/connect", the SOCKS4a fixture
// "CONNECT user=<id> host=<name> port=<n>", the FTP proxy "LOGIN user=<u>
// host=<h> port=<n>" and "DATA <host>:<port>".
class ProxyPeer {
public:
    struct Options {
        ProxyKind kind = ProxyKind::Socks5;
        std::string user{};
        std::string password{};
        // Socks4a: names only the proxy can resolve, e.g. {"ftp.orv.test", "127.0.0.2"}.
        std::vector<std::pair<std::string, std::string>> names{};
    };

    explicit ProxyPeer(Options options);

    // The program a kind needs when it is not installed (the test is then
    // skipped with its name); nothing when it is there.
    static std::optional<std::string> missingProgram(ProxyKind kind);

    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    // "127.0.0.1:<port>".
    std::string hostPort() const;
    std::string log() const;

private:
    Options m_options;
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<PeerProcess> m_process;
    bool m_ready = false;
};

} // namespace orv::test
