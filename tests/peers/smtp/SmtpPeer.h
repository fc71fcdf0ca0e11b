#pragma once

// The test mail server: smtp_peer.py (aiosmtpd) started on a loopback port,
// the messages it accepted as its own e-mail parser decoded them, and the
// certificates of its TLS modes made by openssl for each test.

#include "PeerProcess.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

struct SmtpPeerOptions {
    std::string mode = "plain"; // "plain", "starttls" or "tls" (from the first byte)
    bool requireStartTls = false;
    std::string auth{};      // "user:password": AUTH required with these
    std::string authMechs{}; // offered mechanisms, e.g. "PLAIN" (default PLAIN,LOGIN)
    std::vector<std::string> refuse{};       // recipients refused with 550
    std::vector<std::string> refuseSender{}; // senders refused with 553
    bool noEhlo = false;    // EHLO answered with 502
    bool silent = false;    // accepts and never answers
    std::string silentAt{}; // "MAIL" or "QUIT": answers nothing from that command on (prints "SILENT")
    bool stallData = false; // stops reading once the data has begun (prints "STALLING")
    bool closeData = false; // closes the connection once the data has begun
    bool discard = false;   // keeps only the envelope and the size
    long sizeLimit = 0;     // largest message in bytes; 0: the server's default (64 MB)
    std::filesystem::path cert{};
    std::filesystem::path key{};
};

struct CapturedMail {
    struct Part {
        std::string contentType;
        std::string charset;
        std::string encoding;
        std::string filename;
        std::string payload; // decoded
    };
    std::string raw;       // the bytes as received (empty when the server discards them)
    std::size_t size = 0; // their number
    std::string helo;
    bool tls = false;
    std::string login;
    std::string mailFrom;
    std::vector<std::string> mailOptions; // the parameters after MAIL FROM
    std::vector<std::string> rcpt;
    std::vector<std::string> rcptOptions; // the parameters after every RCPT TO
    std::vector<std::pair<std::string, std::string>> headers; // in order
    std::optional<std::string> subject;                      // decoded
    std::vector<Part> parts;

    // The first value of a header (case-insensitive name); nothing when absent.
    std::optional<std::string> header(const std::string& name) const;
    // The header names in order.
    std::vector<std::string> headerNames() const;
};

class SmtpPeer {
public:
    // Starts the server on a free loopback port, keeping messages in
    // captureDir; started() says whether it came up.
    SmtpPeer(const SmtpPeerOptions& options, std::filesystem::path captureDir);

    bool started() const { return m_ready; }
    int port() const { return m_port; }
    PeerProcess& process() { return *m_process; }

    // Message n (from 1), waiting for it at most `timeout`.
    std::optional<CapturedMail> message(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    int messageCount() const;

    // Whether the peer can run here (Python with aiosmtpd); the reason when
    // not.
    static std::optional<std::string> unavailable();

private:
    std::filesystem::path m_capture;
    int m_port = 0;
    std::unique_ptr<PeerProcess> m_process;
    bool m_ready = false;
};

// A CA and a server certificate it signed, for "localhost" and 127.0.0.1
// (or the name given), made with openssl in dir.
struct TestCertificates {
    std::filesystem::path caPem;
    std::filesystem::path serverPem;
    std::filesystem::path serverKey;
};
std::optional<TestCertificates> makeTestCertificates(const std::filesystem::path& dir,
                                                     const std::string& serverName = "localhost");

} // namespace orv::test
