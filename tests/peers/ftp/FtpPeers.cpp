/*
 * Starts the FTP server and the proxies that tests run against as child processes, and reports
 * whether each one came up. Each constructor builds a command line from its options, picks a free
 * loopback port, launches a PeerProcess and waits for readiness: our Python fixtures print "READY
 * <port>", while the installed proxy programs are probed on their port. A TLS server first gets a
 * fresh openssl certificate in its temporary folder, and danted gets a generated configuration
 * file there. log() returns any setup error followed by the process output, so a failed start can
 * be explained.
 */
#include "FtpPeers.h"

#include <chrono>

namespace orv::test {

namespace {

using namespace std::chrono_literals;

std::string script(const char* name)
{
    return std::string(ORV_FTP_PEERS_DIR) + "/" + name;
}

// Dante's rules are blocks over several lines; logging goes to stderr,
// which the test keeps.
std::string danteConfiguration(int port)
{
    return "logoutput: stderr\n"
           "internal: " + std::string(kProxyAddress) + " port = " + std::to_string(port) + "\n"
           "external: " + std::string(kProxySourceAddress) + "\n"
           "clientmethod: none\n"
           "socksmethod: none\n"
           "client pass {\n"
           "    from: 127.0.0.0/8 to: 0.0.0.0/0\n"
           "    log: connect disconnect error\n"
           "}\n"
           "socks pass {\n"
           "    from: 127.0.0.0/8 to: 0.0.0.0/0\n"
           "    command: connect\n"
           "    protocol: tcp\n"
           "    log: connect disconnect error\n"
           "}\n";
}

} // namespace

std::optional<TestCertificate> makeTestCertificate(const std::filesystem::path& dir, std::string* diagnostics)
{
    // The file names are fixed, so a second call in the same folder overwrites the first pair.
    TestCertificate c{(dir / "server-cert.pem").string(), (dir / "server-key.pem").string()};
    // -nodes leaves the key unencrypted so the server can load it unattended; the subjectAltName
    // covers the server's IP as well as localhost, so a client verifying the IP in the URL accepts
    // it.
    PeerProcess openssl({.argv = {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                  "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                  std::string("/CN=") + kFtpServerAddress, "-addext",
                                  std::string("subjectAltName=IP:") + kFtpServerAddress + ",DNS:localhost",
                                  "-keyout", c.keyFile, "-out", c.certFile}});
    // No exit code also counts as failure, because an empty result compares unequal to 0.
    const auto code = openssl.waitForExit();
    // Filled even on success, so callers can show openssl's messages.
    if (diagnostics)
        *diagnostics = openssl.output();
    if (code != 0 || !std::filesystem::exists(c.certFile))
        return std::nullopt;
    return c;
}

// m_root is built from m_dir, which works only because m_dir is declared before m_root.
FtpServerPeer::FtpServerPeer(Options options) : m_options(std::move(options)), m_root(m_dir.path() / "root")
{
    std::filesystem::create_directory(m_root);
    std::vector<std::string> argv = {testPython(), script("ftp_server.py"), "--address", m_address, "--root",
                                     m_root.string(), "--user", m_options.user, "--password", m_options.password,
                                     "--refused-folder", kRefusedFolder, "--readonly-folder", kReadOnlyFolder};
    if (m_options.security != FtpSecurity::Plain) {
        auto certificate = makeTestCertificate(m_dir.path(), &m_setupError);
        // Returns with no process and m_ready false; log() then shows openssl's messages from
        // m_setupError.
        if (!certificate)
            return;
        m_certificate = *certificate;
        argv.insert(argv.end(), {"--tls", m_options.security == FtpSecurity::ExplicitTls ? "explicit" : "implicit",
                                 "--cert", m_certificate.certFile, "--key", m_certificate.keyFile});
    }
    if (!m_options.onlyFrom.empty())
        argv.insert(argv.end(), {"--only-from", m_options.onlyFrom});
    if (m_options.readLimit > 0)
        argv.insert(argv.end(), {"--read-limit", std::to_string(m_options.readLimit)});
    m_port = freeLoopbackPort();
    argv.insert(argv.end(), {"--port", std::to_string(m_port)});
    m_process = std::make_unique<PeerProcess>(PeerProcess::Options{.argv = argv});
    // It prints this once it listens. Probing the port would put a
    // connection of our own in its log.
    m_ready = m_process->waitForOutput("READY " + std::to_string(m_port));
}

std::string FtpServerPeer::log() const
{
    return m_setupError + (m_process ? m_process->output() : std::string());
}

std::string FtpServerPeer::url(const std::string& path) const
{
    const char* scheme = m_options.security == FtpSecurity::ImplicitTls ? "ftps://" : "ftp://";
    return scheme + m_address + ":" + std::to_string(m_port) + path;
}

std::optional<std::string> ProxyPeer::missingProgram(ProxyKind kind)
{
    // Socks4a and FtpProxy map to nullptr and are never reported missing, since they run through
    // testPython. danted counts as present on PATH or at /usr/sbin/danted.
    const char* program = kind == ProxyKind::Socks5 ? "microsocks" : kind == ProxyKind::Socks4 ? "danted" : nullptr;
    if (program && !programAvailable(program) &&
        !(kind == ProxyKind::Socks4 && programAvailable("/usr/sbin/danted")))
        return std::string(program);
    return std::nullopt;
}

ProxyPeer::ProxyPeer(Options options) : m_options(std::move(options)), m_port(freeLoopbackPort())
{
    const std::string port = std::to_string(m_port);
    std::vector<std::string> argv;
    switch (m_options.kind) {
    case ProxyKind::Socks5:
        argv = {"microsocks", "-i", kProxyAddress, "-p", port, "-b", kProxySourceAddress};
        if (!m_options.user.empty())
            argv.insert(argv.end(), {"-u", m_options.user, "-P", m_options.password});
        break;
    case ProxyKind::Socks4: {
        // Written before the launch, because danted reads it at start-up.
        m_dir.write("danted.conf", danteConfiguration(m_port));
        const std::string danted = programAvailable("danted") ? "danted" : "/usr/sbin/danted";
        // -N 1: one process, which dies with the group when the test ends.
        argv = {danted, "-f", m_dir.file("danted.conf").string(), "-N", "1", "-p", m_dir.file("danted.pid").string()};
        break;
    }
    case ProxyKind::Socks4a:
        argv = {testPython(), script("socks4a_proxy.py"), "--listen", kProxyAddress, "--port", port,
                "--bind", kProxySourceAddress};
        if (!m_options.user.empty())
            argv.insert(argv.end(), {"--user", m_options.user});
        // Each pair becomes its own --map name=address argument.
        for (const auto& [name, address] : m_options.names)
            argv.insert(argv.end(), {"--map", name + "=" + address});
        break;
    case ProxyKind::FtpProxy:
        // This kind ignores user, password and names.
        argv = {testPython(), script("ftp_proxy.py"), "--listen", kProxyAddress, "--port", port,
                "--bind", kProxySourceAddress};
        break;
    }
    m_process = std::make_unique<PeerProcess>(PeerProcess::Options{.argv = argv});
    // Our fixtures say when they listen; the programs are probed.
    const bool fixture = m_options.kind == ProxyKind::Socks4a || m_options.kind == ProxyKind::FtpProxy;
    m_ready = fixture ? m_process->waitForOutput("READY " + port) : m_process->waitForPort(m_port, 20s, kProxyAddress);
}

std::string ProxyPeer::hostPort() const
{
    return std::string(kProxyAddress) + ":" + std::to_string(m_port);
}

std::string ProxyPeer::log() const
{
    return m_process ? m_process->output() : std::string();
}

} // namespace orv::test
