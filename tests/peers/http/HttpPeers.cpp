#include "HttpPeers.h"

#include <sstream>

namespace orv::test {

namespace {

using namespace std::chrono_literals;

std::string script(const char* name) { return std::string(ORV_HTTP_PEERS_DIR) + "/" + name; }

const char* tinyproxyProgram()
{
    return programAvailable("tinyproxy") ? "tinyproxy" : "/usr/bin/tinyproxy";
}

} // namespace

HttpServerPeer::HttpServerPeer(Options options) : m_options(std::move(options)), m_root(m_dir.path() / "root")
{
    std::filesystem::create_directory(m_root);
    m_port = freeLoopbackPort();
    std::vector<std::string> argv = {testPython(), script("http_peer.py"), "--port", std::to_string(m_port),
                                     "--root", m_root.string()};
    if (!m_options.certFile.empty())
        argv.insert(argv.end(), {"--cert", m_options.certFile, "--key", m_options.keyFile});
    m_process = std::make_unique<PeerProcess>(PeerProcess::Options{.argv = argv});
    // Probing the port would log a request of our own.
    m_ready = m_process->waitForOutput("READY " + std::to_string(m_port));
}

void HttpServerPeer::serve(const std::string& name, const std::string& bytes) const
{
    writeFile(m_root / name, bytes);
}

std::string HttpServerPeer::url(const std::string& path) const
{
    return std::string(m_options.certFile.empty() ? "http://" : "https://") + "127.0.0.1:" +
           std::to_string(m_port) + path;
}

std::string HttpServerPeer::log() const { return m_process ? m_process->output() : std::string(); }

std::vector<std::string> HttpServerPeer::requests() const
{
    // The server's traceback of a request it dropped shares the output and
    // may end without a line break: a request line can follow it on the
    // same line.
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);)
        if (const auto at = line.find("REQUEST /"); at != std::string::npos)
            lines.push_back(line.substr(at));
    return lines;
}

bool HttpServerPeer::waitForRequest(std::chrono::milliseconds timeout) const
{
    return m_process && m_process->waitForOutput("REQUEST ", timeout);
}

std::optional<std::string> TinyProxyPeer::missingProgram()
{
    if (programAvailable("tinyproxy") || programAvailable("/usr/bin/tinyproxy"))
        return std::nullopt;
    return std::string("tinyproxy");
}

TinyProxyPeer::TinyProxyPeer(Options options) : m_port(freeLoopbackPort())
{
    std::string config = "Port " + std::to_string(m_port) +
                         "\n"
                         "Listen 127.0.0.1\n"
                         "Timeout 30\n"
                         "MaxClients 20\n"
                         "Allow 127.0.0.1\n"
                         "LogLevel Connect\n"
                         "LogFile \"" +
                         m_dir.file("tinyproxy.log").string() + "\"\n";
    // Its syntax has no quoting: user and password are single words.
    if (!options.user.empty())
        config += "BasicAuth " + options.user + " " + options.password + "\n";
    m_dir.write("tinyproxy.conf", config);
    // -d: in the foreground, so that it ends with its process group.
    m_process = std::make_unique<PeerProcess>(
        PeerProcess::Options{.argv = {tinyproxyProgram(), "-d", "-c", m_dir.file("tinyproxy.conf").string()}});
    m_ready = m_process->waitForPort(m_port, 20s);
}

std::string TinyProxyPeer::log() const
{
    const auto path = m_dir.file("tinyproxy.log");
    return (std::filesystem::exists(path) ? readFile(path) : std::string()) +
           (m_process ? m_process->output() : std::string());
}

} // namespace orv::test
