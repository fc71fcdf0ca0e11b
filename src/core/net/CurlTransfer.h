#pragma once

#include "NetError.h"
#include "core/base/Clock.h"
#include "core/base/StopEvent.h"

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv {

// How long a transfer may take; zero means no limit. Both are counted on
// the transfer's clock, so a test clock makes them pass at once.
struct TransferLimits {
    // From the start of the transfer (the connection step's limit).
    std::chrono::milliseconds total{0};
    // Since the last byte sent or received (a server that went silent).
    std::chrono::milliseconds idle{0};
};

// Certificates and host names are always verified; a private server's CA is
// trusted by naming a PEM file, which adds to the system's CAs.
struct TlsSettings {
    std::string caFile;
};

// A proxy or SOCKS server between us and the server.
enum class ProxyType { Direct, Http, Socks4, Socks4a, Socks5 };
struct ProxySettings {
    ProxyType type = ProxyType::Direct;
    std::string host{};
    int port = 0;
    std::string user{}; // empty: no proxy authentication
    std::string password{};
};

enum class TraceDirection {
    Sent,     // a command line we sent
    Received, // a reply line from the server
    Info,     // libcurl's own remark
};

struct TransferProgress {
    std::uint64_t downloaded = 0;
    std::uint64_t downloadTotal = 0;
    std::uint64_t uploaded = 0;
    std::uint64_t uploadTotal = 0;
};

// The one owner of a libcurl easy handle, the multi handle that runs it, the
// lists and MIME tree it points to, and the sockets it opened. Copying is
// deleted; moving hands everything over (the callbacks follow, they point to
// an internal block that does not move).
//
// Protocol clients (SMTP here; FTP and HTTP the same way) sit on top:
//  - they set their protocol's options on handle() and keep lists alive with
//    setList() / newMime();
//  - they run one step at a time with perform(): one step = one libcurl
//    transfer; consecutive steps re-use the connection libcurl keeps in the
//    multi handle (SMTP: greeting + EHLO with NOBODY and "NOOP", then the
//    mail; FTP: log-in with NOBODY, change folder with NOBODY, then the
//    upload with setReadHandler() and setProgressHandler(); HTTP GET: one
//    step writing through setWriteHandler() into a temporary file);
//  - perform() polls the stop event's descriptor together with libcurl's
//    sockets, so a stop ends a step within a poll, never by waiting out a
//    time-out; limits are counted on the given clock;
//  - what goes over the wire reaches the trace handler line by line, its
//    secrets masked where they stand, whatever their length: the client's
//    trace filter masks its protocol's log-in lines (FTP's PASS, SMTP's
//    AUTH exchange); here the credentials of an HTTP "Authorization:" or
//    "Proxy-Authorization:" header we send, and the password of every
//    address in any line (libcurl names the whole address on a
//    redirection). Secrets are never searched for as text: a short one
//    would garble other output. Payload bytes are not traced;
//  - every libcurl error is translated here, once, into NetError.
// All calls but destruction come from one thread at a time (the worker's).
class CurlTransfer {
public:
    using TraceHandler = std::function<void(TraceDirection direction, const std::string& line)>;
    // Returns what may be shown of a line (the client's protocol knowledge:
    // an SMTP "AUTH" exchange, an FTP "PASS").
    using TraceFilter = std::function<std::string(TraceDirection direction, const std::string& line)>;
    using ProgressHandler = std::function<void(const TransferProgress& progress)>;
    // Called with true when the first socket opens, false when the last one
    // closes.
    using ConnectionHandler = std::function<void(bool open)>;
    // Called on every turn of a step's wait with the time since the step
    // began (on the transfer's clock): at least once a second, so a caller
    // can count down a limit.
    using WaitHandler = std::function<void(std::chrono::milliseconds elapsed)>;
    // Received payload; return false to abort the transfer.
    using WriteHandler = std::function<bool(const char* data, std::size_t size)>;
    // Payload to upload: fill at most size bytes, return the count (0 at
    // the end); return kReadAbort to abort.
    using ReadHandler = std::function<std::size_t(char* buffer, std::size_t size)>;
    static constexpr std::size_t kReadAbort = static_cast<std::size_t>(-1);

    // Throws std::runtime_error when libcurl cannot give a handle.
    CurlTransfer();
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;
    CurlTransfer(CurlTransfer&& other) noexcept;
    CurlTransfer& operator=(CurlTransfer&& other) noexcept;

    // For the protocol clients of this module: their own options.
    CURL* handle() const;

    // The clock of the limits (default: the system's) and the stop event
    // that ends a step (none by default); both must outlive the transfer.
    void setClock(Clock& clock);
    void setStopEvent(const StopEvent* stop);

    // Sets a list option (CURLOPT_MAIL_RCPT, CURLOPT_HTTPHEADER, CURLOPT_QUOTE,
    // ...) and keeps the list alive; an empty list clears the option.
    void setList(CURLoption option, const std::vector<std::string>& items);
    // A new MIME tree owned here (the previous one goes); the caller fills it
    // and sets CURLOPT_MIMEPOST.
    curl_mime* newMime();

    NetError setTls(const TlsSettings& tls);
    NetError setProxy(const ProxySettings& proxy);

    void setTraceHandler(TraceHandler handler);
    void setTraceFilter(TraceFilter filter);
    void setProgressHandler(ProgressHandler handler);
    void setConnectionHandler(ConnectionHandler handler);
    void setWaitHandler(WaitHandler handler);
    // Default: received payload is discarded.
    void setWriteHandler(WriteHandler handler);
    void setReadHandler(ReadHandler handler);

    // Runs one transfer with the options set now.
    NetError perform(const TransferLimits& limits);

    // Drops the connection at once, without the protocol's goodbye.
    void closeConnection();
    // A socket to the server is open.
    bool connected() const;
    // The last line the server sent (empty before any).
    std::string lastReceivedLine() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace orv
