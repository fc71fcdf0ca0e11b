#pragma once

#include "CurlTransfer.h"
#include "NetAddress.h"

#include <cstddef>
#include <string>

namespace orv {

struct HttpGetRequest {
    // http:// or https://; without a scheme, http. Other schemes are
    // refused, here and in redirections.
    std::string url;
    // Direct, or through a proxy (an HTTP proxy with its optional log-in).
    ProxySettings proxy{};
    TlsSettings tls{};
    // A body longer than this fails the request; 0: no limit.
    std::size_t maxBodyBytes = 0;
};

// An HTTP GET in one step on CurlTransfer, as a browser of old asks:
// user agent "Mozilla/3.0 (compatible)", the old browsers' accepted types,
// HTTP/1.1 (whose status line carries a reason phrase), redirections
// followed. Caches may answer.
//
// Outcomes of get():
//  - the final status is below 400: ok, the body went to the body handler;
//  - the server (or the proxy) answered 400 or more: ServerRefused with
//    replyCode = the status and replyText = its reason phrase; the body is
//    not read;
//  - the stop event: Aborted;
//  - a body over maxBodyBytes: Failed, nothing more is read;
//  - the body handler refused: LocalFile;
//  - anything else: the network layer's kinds.
// Lines on the wire reach the trace handler, the log-in of a proxy or
// server masked.
class HttpClient {
public:
    using TraceHandler = CurlTransfer::TraceHandler;
    // A piece of the body; false when it cannot be kept.
    using BodyHandler = CurlTransfer::WriteHandler;

    static constexpr const char* kUserAgent = "Mozilla/3.0 (compatible)";
    static constexpr const char* kAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";

    HttpClient();
    ~HttpClient();
    // The transfer's callbacks point here.
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    CurlTransfer& transfer() { return m_transfer; }
    void setTraceHandler(TraceHandler handler) { m_transfer.setTraceHandler(std::move(handler)); }

    NetError get(const HttpGetRequest& request, const TransferLimits& limits, BodyHandler body);

    // The last status line's code and reason phrase (0 and empty before any).
    int status() const { return m_status; }
    const std::string& reason() const { return m_reason; }

private:
    std::string filterTrace(TraceDirection direction, const std::string& line);

    CurlTransfer m_transfer;
    int m_status = 0;
    std::string m_reason;
    long long m_announcedLength = -1; // Content-Length of the last answer
};

} // namespace orv
