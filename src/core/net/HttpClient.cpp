/*
 * Performs an HTTP GET through CurlTransfer while watching the received trace lines. filterTrace
 * records the latest status code, reason phrase and Content-Length as they pass. get() resets
 * them, sets up the transfer and streams the body to the caller through a write handler. It then
 * turns the response codes, the size limit and the handler's outcome into one NetError.
 */
#include "HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace orv {

namespace {

// True when text begins with prefix, ignoring ASCII case; a text shorter than the prefix fails
// when the index reaches its end.
bool startsWithNoCase(const std::string& text, const char* prefix)
{
    std::size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

HttpClient::HttpClient()
{
    m_transfer.setTraceFilter(
        [this](TraceDirection direction, const std::string& line) { return filterTrace(direction, line); });
}

HttpClient::~HttpClient() = default;

std::string HttpClient::filterTrace(TraceDirection direction, const std::string& line)
{
    // The filter only reads: sent lines pass straight through, and every received line is returned
    // unchanged too.
    if (direction != TraceDirection::Received)
        return line;
    // "HTTP/1.1 404 Not Found": the last one is the answer that counts
    // (after a proxy's "200 Connection established" or a redirection).
    if (line.rfind("HTTP/", 0) == 0) {
        const auto space = line.find(' ');
        // For "HTTP/1.1 404 Not Found" the space is at 8, the digits at 9 to 11 and a space at 12,
        // so the status is 404 and the reason "Not Found"; a bare "HTTP/1.1 404" gives an empty
        // reason.
        if (space != std::string::npos && line.size() >= space + 4 &&
            std::all_of(line.begin() + space + 1, line.begin() + space + 4, isDigit) &&
            (line.size() == space + 4 || line[space + 4] == ' ')) {
            m_status = std::stoi(line.substr(space + 1, 3));
            m_reason = line.size() > space + 5 ? line.substr(space + 5) : std::string();
            // A new status line starts a new answer, so an earlier answer's Content-Length no
            // longer applies.
            m_announcedLength = -1;
        }
    } else if (startsWithNoCase(line, "Content-Length:")) {
        // 15 is the length of "Content-Length:", so the value starts after the blanks that follow
        // it; at most 18 digits keeps std::stoll within long long.
        const auto digits = line.find_first_not_of(' ', 15);
        const std::string value = digits == std::string::npos ? std::string() : line.substr(digits);
        if (!value.empty() && value.size() <= 18 && std::all_of(value.begin(), value.end(), isDigit))
            m_announcedLength = std::stoll(value);
    }
    return line;
}

NetError HttpClient::get(const HttpGetRequest& request, const TransferLimits& limits, BodyHandler body)
{
    // Cleared first so that an early return or a failed transfer never reports a previous
    // request's status, reason or length.
    m_status = 0;
    m_reason.clear();
    m_announcedLength = -1;
    if (request.url.empty())
        return makeNetError(NetErrorKind::BadSettings, "The address is empty");
    if (NetError tls = m_transfer.setTls(request.tls); !tls.ok())
        return tls;
    if (NetError proxy = m_transfer.setProxy(request.proxy); !proxy.ok())
        return proxy;

    CURL* e = m_transfer.handle();
    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);

    // An address from a settings file names a web page, nothing else: no
    // local file, no other protocol, not even after a redirection.
    curl_easy_setopt(e, CURLOPT_DEFAULT_PROTOCOL, "http");
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    m_transfer.setList(CURLOPT_HTTPHEADER, {std::string("Accept: ") + kAccept});
    // A length announced beyond the limit is refused before the body.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));

    std::size_t received = 0;
    bool tooLarge = false;
    bool notKept = false;
    m_transfer.setWriteHandler([&](const char* data, std::size_t size) {
        // An error page is not what was asked for.
        if (m_status >= 400)
            return false;
        // Written as a subtraction so the sum cannot overflow: with a limit of 1000 and 900
        // received, a piece of 200 exceeds the 100 left and is refused.
        if (request.maxBodyBytes > 0 && size > request.maxBodyBytes - received) {
            tooLarge = true;
            return false;
        }
        received += size;
        if (!body(data, size)) {
            notKept = true;
            return false;
        }
        return true;
    });
    NetError result = m_transfer.perform(limits);
    // The handler captures this call's locals and the body handler by reference, so it is removed
    // before they go out of scope.
    m_transfer.setWriteHandler(nullptr);

    if (result.kind == NetErrorKind::Aborted)
        return result;
    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    long connectCode = 0;
    curl_easy_getinfo(e, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    // Checked before the size and storage outcomes, so an error page, whose body the handler
    // refused, reports the server's status rather than a write failure.
    if (code >= 400 || connectCode >= 400) {
        NetError refused;
        refused.kind = NetErrorKind::ServerRefused;
        refused.replyCode = static_cast<int>(code >= 400 ? code : connectCode);
        // The reason of the status line that refused (a proxy's refusal of
        // the tunnel is the last status line too).
        refused.replyText = m_status == refused.replyCode ? m_reason : std::string();
        refused.detail = "The server answered: " + std::to_string(refused.replyCode) +
                         (refused.replyText.empty() ? "" : " " + refused.replyText);
        return refused;
    }
    // The announced length is checked as well, since a transfer stopped by libcurl's size limit
    // never reaches the write handler and so never sets tooLarge.
    if (request.maxBodyBytes > 0 &&
        (tooLarge || (m_announcedLength > 0 &&
                      static_cast<unsigned long long>(m_announcedLength) > request.maxBodyBytes)))
        return makeNetError(NetErrorKind::Failed,
                            "The answer is larger than " + std::to_string(request.maxBodyBytes) + " bytes");
    if (notKept)
        return makeNetError(NetErrorKind::LocalFile, "The answer could not be stored");
    return result;
}

} // namespace orv
