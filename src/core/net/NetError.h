#pragma once

#include <string>

namespace orv {

// What went wrong with a network transfer, in our own terms: libcurl's codes
// never leave the transfer owner (CurlTransfer translates them once), so the
// protocol clients, the workers and the dialog switch on these kinds.
enum class NetErrorKind {
    None,
    BadSettings,          // a server name or port that cannot form an address
    HostNotFound,         // the name does not resolve
    ConnectionRefused,    // nothing listens on that port
    ConnectFailed,        // no route, network down and the like
    ProxyRefused,         // the proxy or SOCKS server refused us or the connection
    TimedOut,             // our limit, or the server stopped answering
    TlsFailed,            // the TLS handshake failed (wrong security mode...)
    CertificateUntrusted, // certificate or host name not verified
    TlsUnavailable,       // we require STARTTLS, the server does not offer it
    TlsRequiredByServer,  // the server wants TLS before it goes on
    AuthRefused,          // user name or password refused
    AuthUnavailable,      // authentication asked for but not possible
    AuthRequired,         // the server wants a log-in we did not give
    ServerRefused,        // an error reply: replyCode and replyText say which
    ConnectionLost,       // the server closed the connection
    ProtocolError,        // a reply that makes no sense
    LocalFile,            // a file to send (or the CA file) cannot be read
    Aborted,              // stopped on request
    Failed,               // anything else; detail says what
};

struct NetError {
    NetErrorKind kind = NetErrorKind::None;
    // What happened, as one sentence without its final period: the
    // server's answer when it refused something, else libcurl's or our own
    // words.
    std::string detail;
    // The server's reply that decided the failure, when there was one.
    int replyCode = 0;
    std::string replyText;

    bool ok() const { return kind == NetErrorKind::None; }
    // The detail as a sentence for the user.
    std::string reason() const;
};

NetError makeNetError(NetErrorKind kind, std::string detail);

} // namespace orv
