#pragma once

#include "PeerProcess.h"
#include "TempDir.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

// http_peer.py on a free loopback port: files of root() under /files/, and
// the routes of a misbehaving server (see the script). Its log() has one
// "REQUEST <path> FROM <address> VIA <Via> AGENT <agent> ACCEPT <types>"
// line per request.
class HttpServerPeer {
public:
    struct Options {
        // HTTPS with this certificate and key.
        std::string certFile{};
        std::string keyFile{};
    };

    explicit HttpServerPeer(Options options);
    HttpServerPeer() : HttpServerPeer(Options{}) {}

    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    const std::filesystem::path& root() const { return m_root; }
    // A file served as /files/<name>.
    void serve(const std::string& name, const std::string& bytes) const;
    // "http://127.0.0.1:<port>" (https:// with a certificate) + path.
    std::string url(const std::string& path) const;
    std::string log() const;
    // The REQUEST lines logged so far.
    std::vector<std::string> requests() const;
    // Blocks until a request was logged (a client is waiting for its
    // answer), or the time-out passes.
    bool waitForRequest(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    Options m_options;
    TempDir m_dir;
    std::filesystem::path m_root;
    int m_port = 0;
    std::unique_ptr<PeerProcess> m_process;
    bool m_ready = false;
};

// tinyproxy on a free loopback port from a generated configuration, with
// BasicAuth when a user is given. It adds a Via header to what it relays;
// its log() shows each request it took ("Request (file descriptor N): GET
// <url>").
class TinyProxyPeer {
public:
    struct Options {
        std::string user{};
        std::string password{};
    };

    explicit TinyProxyPeer(Options options);
    TinyProxyPeer() : TinyProxyPeer(Options{}) {}

    // "tinyproxy" when it is not installed (the test is skipped).
    static std::optional<std::string> missingProgram();

    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    std::string log() const;

private:
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<PeerProcess> m_process;
    bool m_ready = false;
};

} // namespace orv::test
