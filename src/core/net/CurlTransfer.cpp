#include "CurlTransfer.h"

#include "CurlGlobal.h"
#include "NetAddress.h"
#include "core/platform/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace orv {

namespace {

using std::chrono::milliseconds;

// Longest single wait: curl is asked what it waits for at least this often.
constexpr milliseconds kMaxWait{1000};
// How often libcurl's progress calls look at the stop event (real time).
constexpr std::chrono::milliseconds kStopLookInterval{50};

bool startsWithNoCase(const std::string& text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// "Authorization: Basic ****": the scheme stays readable, what follows it
// (user and password, or a token) is masked.
std::string maskedCredentialsHeader(const std::string& line)
{
    if (!startsWithNoCase(line, "Authorization:") && !startsWithNoCase(line, "Proxy-Authorization:"))
        return line;
    const auto colon = line.find(':');
    std::string shown = line.substr(0, colon + 1);
    const auto scheme = line.find_first_not_of(' ', colon + 1);
    if (scheme != std::string::npos) {
        const auto end = line.find(' ', scheme);
        shown += " " + line.substr(scheme, end == std::string::npos ? std::string::npos : end - scheme);
    }
    return shown + " ****";
}

} // namespace

struct CurlTransfer::Impl {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::vector<std::pair<CURLoption, curl_slist*>> lists;
    curl_mime* mime = nullptr;

    Clock* clock = &systemClock();
    const StopEvent* stop = nullptr;

    TraceHandler trace;
    TraceFilter filter;
    ProgressHandler progress;
    ConnectionHandler connection;
    WaitHandler waiting;
    WriteHandler write;
    ReadHandler read;

    std::string pending[3]; // partial trace lines per direction
    std::string lastReceived;
    std::vector<curl_socket_t> sockets;
    milliseconds lastActivity{0};
    std::chrono::steady_clock::time_point lastStopLook{};
    // The running step's idle limit, also seen by the progress hook: some
    // waits of libcurl (SMTP's wait for the reply to the message) block
    // inside one call and look only at that hook.
    milliseconds idleLimit{0};
    bool idleExpired = false;

    Impl()
    {
        initCurlOnce();
        easy = curl_easy_init();
        multi = curl_multi_init();
        if (!easy || !multi) {
            release();
            throw std::runtime_error("libcurl gives no handle");
        }
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        // Everything on the wire goes through the debug hook, never stderr.
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Impl::onDebug);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Impl::onOpenSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &Impl::onCloseSocket);
        curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        // Always called: some waits of libcurl block inside one call (FTP's
        // wait for the reply that ends an upload) and look only at this
        // callback, which is how a stop reaches them.
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        // Worker threads: no signals from libcurl (its resolver is threaded).
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Peers are always verified; there is no switch to turn it off.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Direct unless a proxy is set: no proxy from the environment. A
        // proxy the settings name carries every destination: libcurl would
        // otherwise go around it for the hosts of an environment no_proxy.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
    }

    ~Impl()
    {
        // Nobody hears of what the teardown does, and it never waits for a
        // server's goodbye: the sockets are shut before libcurl closes them.
        trace = nullptr;
        filter = nullptr;
        connection = nullptr;
        progress = nullptr;
        waiting = nullptr;
        shutdownSockets();
        release();
    }

    void release()
    {
        if (multi)
            curl_multi_cleanup(multi);
        multi = nullptr;
        if (easy)
            curl_easy_cleanup(easy);
        easy = nullptr;
        for (auto& [option, list] : lists)
            curl_slist_free_all(list);
        lists.clear();
        curl_mime_free(mime);
        mime = nullptr;
    }

    void shutdownSockets()
    {
        for (curl_socket_t fd : sockets)
            ::shutdown(fd, SHUT_RDWR);
    }

    void activity() { lastActivity = clock->steady(); }

    void emit(TraceDirection direction, const std::string& raw)
    {
        std::string line = filter ? filter(direction, raw) : raw;
        if (direction == TraceDirection::Sent)
            line = maskedCredentialsHeader(line);
        line = maskAddressPasswords(line);
        if (direction == TraceDirection::Received)
            lastReceived = line;
        if (trace)
            trace(direction, line);
    }

    void feed(TraceDirection direction, const char* data, std::size_t size)
    {
        std::string& buffer = pending[static_cast<int>(direction)];
        buffer.append(data, size);
        std::size_t start = 0;
        for (std::size_t nl = buffer.find('\n'); nl != std::string::npos; nl = buffer.find('\n', start)) {
            std::size_t end = nl;
            if (end > start && buffer[end - 1] == '\r')
                --end;
            if (end > start)
                emit(direction, buffer.substr(start, end - start));
            start = nl + 1;
        }
        buffer.erase(0, start);
    }

    void flushTrace()
    {
        for (int i = 0; i < 3; ++i) {
            if (!pending[i].empty()) {
                std::string rest = std::move(pending[i]);
                pending[i].clear();
                emit(static_cast<TraceDirection>(i), rest);
            }
        }
    }

    static int onDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* user)
    {
        auto& d = *static_cast<Impl*>(user);
        switch (type) {
        case CURLINFO_HEADER_OUT:
            d.activity();
            d.feed(TraceDirection::Sent, data, size);
            break;
        case CURLINFO_HEADER_IN:
            d.activity();
            d.feed(TraceDirection::Received, data, size);
            break;
        case CURLINFO_TEXT:
            d.feed(TraceDirection::Info, data, size);
            break;
        default: // payload and TLS records: only a sign of life
            d.activity();
            break;
        }
        return 0;
    }

    static curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address)
    {
        auto& d = *static_cast<Impl*>(user);
        const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd < 0)
            return CURL_SOCKET_BAD;
        d.sockets.push_back(fd);
        if (d.sockets.size() == 1 && d.connection)
            d.connection(true);
        return fd;
    }

    static int onCloseSocket(void* user, curl_socket_t fd)
    {
        auto& d = *static_cast<Impl*>(user);
        const auto it = std::find(d.sockets.begin(), d.sockets.end(), fd);
        const bool known = it != d.sockets.end();
        if (known)
            d.sockets.erase(it);
        const int rc = ::close(fd);
        if (known && d.sockets.empty() && d.connection)
            d.connection(false);
        return rc;
    }

    static std::size_t onWrite(char* data, std::size_t size, std::size_t count, void* user)
    {
        auto& d = *static_cast<Impl*>(user);
        const std::size_t bytes = size * count;
        if (d.write && !d.write(data, bytes))
            return 0; // libcurl ends the transfer with a write error
        return bytes;
    }

    static std::size_t onRead(char* buffer, std::size_t size, std::size_t count, void* user)
    {
        auto& d = *static_cast<Impl*>(user);
        const std::size_t n = d.read ? d.read(buffer, size * count) : 0;
        return n == kReadAbort ? CURL_READFUNC_ABORT : n;
    }

    static int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow)
    {
        auto& d = *static_cast<Impl*>(user);
        if (d.stopRaisedInsideLibcurl())
            return 1; // the transfer ends with CURLE_ABORTED_BY_CALLBACK
        if (d.idleLimit.count() > 0 && d.clock->steady() - d.lastActivity >= d.idleLimit) {
            d.idleExpired = true;
            return 1;
        }
        if (d.progress) {
            const auto u = [](curl_off_t v) { return static_cast<std::uint64_t>(v < 0 ? 0 : v); };
            d.progress({u(dlNow), u(dlTotal), u(ulNow), u(ulTotal)});
        }
        return 0;
    }

    // libcurl calls the progress function several times for every piece it
    // sends, and a look at the stop event is a system call: looking at each
    // call made a large mail cost a fifth more processor time than the curl
    // tool. The perform loop's poll sees a stop at once; this look is for
    // the waits libcurl makes within one call (FTP's wait for the reply
    // that ends an upload), which only need it a few times a second. Real
    // time: a test clock that stands still must not hide a stop.
    bool stopRaisedInsideLibcurl()
    {
        if (!stop)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastStopLook < kStopLookInterval)
            return false;
        lastStopLook = now;
        return stop->isSet();
    }

    NetError translate(CURLcode rc) const;

    // Ends the running transfer as a failure, so that its connection closes
    // without any goodbye. Merely removing it would finish it as a success:
    // libcurl's SMTP would then end the message data and wait for the
    // server's answer, which is what a stop must not do. A time-out that
    // has already passed is libcurl's own way to fail a transfer in any
    // state.
    void endNow()
    {
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 1L);
        for (int round = 0; round < 8; ++round) {
            int running = 0;
            curl_multi_perform(multi, &running);
            bool done = false;
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
                done = done || (msg->msg == CURLMSG_DONE && msg->easy_handle == easy);
            if (done || running == 0)
                break;
        }
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 0L);
    }
};

// The one place where libcurl's results become ours.
NetError CurlTransfer::Impl::translate(CURLcode rc) const
{
    if (rc == CURLE_OK)
        return {};
    long reply = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply);
    long osError = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);

    NetError e;
    e.detail = maskAddressPasswords(errorBuffer[0] ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc)));
    while (!e.detail.empty() && (e.detail.back() == '\n' || e.detail.back() == '.'))
        e.detail.pop_back();
    if (reply >= 400) {
        e.replyCode = static_cast<int>(reply);
        e.replyText = lastReceived;
        if (!lastReceived.empty())
            e.detail = "The server answered: " + lastReceived;
    }

    using K = NetErrorKind;
    switch (rc) {
    case CURLE_URL_MALFORMAT:
        e.kind = K::BadSettings;
        break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        e.kind = K::HostNotFound;
        break;
    case CURLE_COULDNT_CONNECT:
        e.kind = osError == ECONNREFUSED ? K::ConnectionRefused : K::ConnectFailed;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        // libcurl's FTP reports any 421 reply ("service not available",
        // a server or proxy turning us away) as a time-out.
        e.kind = reply == 421 ? K::ServerRefused : K::TimedOut;
        break;
    case CURLE_PROXY:
        e.kind = K::ProxyRefused;
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        e.kind = K::CertificateUntrusted;
        break;
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
        e.kind = K::LocalFile;
        break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CERTPROBLEM:
        e.kind = K::TlsFailed;
        break;
    case CURLE_USE_SSL_FAILED:
        e.kind = K::TlsUnavailable;
        break;
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
        e.kind = K::AuthRefused;
        break;
    case CURLE_READ_ERROR:
    case CURLE_FILE_COULDNT_READ_FILE:
        e.kind = K::LocalFile;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        // Only a stop ends the progress; any other abort is the reader's.
        if (stop && stop->isSet()) {
            e.kind = K::Aborted;
            e.detail = "Stopped on request";
        } else {
            e.kind = K::LocalFile;
            e.detail = "The file to send could not be read";
        }
        break;
    default:
        if (reply >= 400)
            e.kind = K::ServerRefused;
        else if (rc == CURLE_GOT_NOTHING || rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR ||
                 rc == CURLE_PARTIAL_FILE)
            e.kind = K::ConnectionLost;
        else if (rc == CURLE_WEIRD_SERVER_REPLY || rc == CURLE_FTP_WEIRD_SERVER_REPLY)
            e.kind = K::ProtocolError;
        else
            e.kind = K::Failed;
        break;
    }
    return e;
}

CurlTransfer::CurlTransfer() : m(std::make_unique<Impl>()) {}

CurlTransfer::~CurlTransfer() = default;

CurlTransfer::CurlTransfer(CurlTransfer&& other) noexcept = default;

CurlTransfer& CurlTransfer::operator=(CurlTransfer&& other) noexcept = default;

CURL* CurlTransfer::handle() const { return m->easy; }

void CurlTransfer::setClock(Clock& clock) { m->clock = &clock; }

void CurlTransfer::setStopEvent(const StopEvent* stop) { m->stop = stop; }

void CurlTransfer::setList(CURLoption option, const std::vector<std::string>& items)
{
    curl_slist* list = nullptr;
    for (const auto& item : items) {
        curl_slist* grown = curl_slist_append(list, item.c_str());
        if (!grown) {
            curl_slist_free_all(list);
            throw std::bad_alloc();
        }
        list = grown;
    }
    curl_easy_setopt(m->easy, option, list);
    auto it = std::find_if(m->lists.begin(), m->lists.end(), [&](const auto& e) { return e.first == option; });
    if (it != m->lists.end()) {
        curl_slist_free_all(it->second);
        m->lists.erase(it);
    }
    if (list)
        m->lists.emplace_back(option, list);
}

curl_mime* CurlTransfer::newMime()
{
    curl_easy_setopt(m->easy, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    curl_mime_free(m->mime);
    m->mime = curl_mime_init(m->easy);
    if (!m->mime)
        throw std::bad_alloc();
    return m->mime;
}

NetError CurlTransfer::setTls(const TlsSettings& tls)
{
    if (tls.caFile.empty()) {
        curl_easy_setopt(m->easy, CURLOPT_CAINFO_BLOB, static_cast<curl_blob*>(nullptr));
        return {};
    }
    // Certificate bundles are small: a FIFO or a device named here must
    // neither hang the worker nor fill its memory.
    constexpr std::size_t kMaxBundleBytes = 16 * 1024 * 1024;
    const std::string extra = orv::readWholeFile(tls.caFile, kMaxBundleBytes).value_or(std::string());
    if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return makeNetError(NetErrorKind::LocalFile, "The CA file cannot be read as PEM certificates: " + tls.caFile);
    // The system's CAs stay trusted: the blob replaces libcurl's default
    // bundle, so it carries that bundle too.
    std::string bundle;
    char* defaultBundle = nullptr;
    if (curl_easy_getinfo(m->easy, CURLINFO_CAINFO, &defaultBundle) == CURLE_OK && defaultBundle)
        bundle = orv::readWholeFile(defaultBundle, kMaxBundleBytes).value_or(std::string());
    bundle += "\n";
    bundle += extra;
    curl_blob blob{bundle.data(), bundle.size(), CURL_BLOB_COPY};
    if (curl_easy_setopt(m->easy, CURLOPT_CAINFO_BLOB, &blob) != CURLE_OK)
        return makeNetError(NetErrorKind::TlsFailed, "This TLS library cannot take extra certificates");
    return {};
}

NetError CurlTransfer::setProxy(const ProxySettings& proxy)
{
    CURL* e = m->easy;
    if (proxy.type == ProxyType::Direct) {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        return {};
    }
    if (proxy.host.empty() || proxy.port <= 0 || proxy.port > 65535)
        return makeNetError(NetErrorKind::BadSettings, "The proxy server or its port is missing");
    long type = CURLPROXY_HTTP;
    switch (proxy.type) {
    case ProxyType::Http: type = CURLPROXY_HTTP; break;
    case ProxyType::Socks4: type = CURLPROXY_SOCKS4; break;
    case ProxyType::Socks4a: type = CURLPROXY_SOCKS4A; break;
    // The SOCKS 5 server resolves the name, as it would for a SOCKS 4a one.
    case ProxyType::Socks5: type = CURLPROXY_SOCKS5_HOSTNAME; break;
    case ProxyType::Direct: break;
    }
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.host.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
    curl_easy_setopt(e, CURLOPT_PROXYTYPE, type);
    if (!proxy.user.empty()) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, proxy.user.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, proxy.password.c_str());
    }
    return {};
}

void CurlTransfer::setTraceHandler(TraceHandler handler) { m->trace = std::move(handler); }

void CurlTransfer::setTraceFilter(TraceFilter filter) { m->filter = std::move(filter); }

void CurlTransfer::setProgressHandler(ProgressHandler handler) { m->progress = std::move(handler); }

void CurlTransfer::setConnectionHandler(ConnectionHandler handler) { m->connection = std::move(handler); }

void CurlTransfer::setWaitHandler(WaitHandler handler) { m->waiting = std::move(handler); }

void CurlTransfer::setWriteHandler(WriteHandler handler) { m->write = std::move(handler); }

void CurlTransfer::setReadHandler(ReadHandler handler)
{
    m->read = std::move(handler);
    if (m->read) {
        curl_easy_setopt(m->easy, CURLOPT_READFUNCTION, &Impl::onRead);
        curl_easy_setopt(m->easy, CURLOPT_READDATA, m.get());
    } else {
        curl_easy_setopt(m->easy, CURLOPT_READFUNCTION, static_cast<curl_read_callback>(nullptr));
        curl_easy_setopt(m->easy, CURLOPT_READDATA, static_cast<void*>(nullptr));
    }
}

NetError CurlTransfer::perform(const TransferLimits& limits)
{
    Impl& d = *m;
    d.errorBuffer[0] = '\0';
    d.lastReceived.clear();
    if (!d.multi)
        return makeNetError(NetErrorKind::Failed, "libcurl gives no handle");
    if (d.stop && d.stop->isSet())
        return makeNetError(NetErrorKind::Aborted, "Stopped on request");
    if (const CURLMcode mc = curl_multi_add_handle(d.multi, d.easy); mc != CURLM_OK)
        return makeNetError(NetErrorKind::Failed, curl_multi_strerror(mc));

    Clock& clock = *d.clock;
    const milliseconds start = clock.steady();
    d.lastActivity = start;
    d.idleLimit = limits.idle;
    d.idleExpired = false;
    const std::string silent = "The server went silent for " + std::to_string(limits.idle.count() / 1000) + " s";
    const int stopFd = d.stop ? d.stop->fd() : -1;

    CURLcode result = CURLE_OK;
    NetErrorKind ended = NetErrorKind::None; // set when we end it, not libcurl
    std::string why;
    // Told by the poll that waits for libcurl's sockets and the stop event
    // together, so no turn of the loop needs a look of its own.
    bool stopSeen = false;
    d.lastStopLook = {};
    for (;;) {
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(d.multi, &running); mc != CURLM_OK) {
            ended = NetErrorKind::Failed;
            why = curl_multi_strerror(mc);
            break;
        }
        bool done = false;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(d.multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == d.easy) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || running == 0)
            break;
        if (stopSeen) {
            ended = NetErrorKind::Aborted;
            why = "Stopped on request";
            break;
        }
        const milliseconds now = clock.steady();
        if (d.waiting)
            d.waiting(now - start);
        milliseconds wait = kMaxWait;
        if (limits.total.count() > 0) {
            const milliseconds left = start + limits.total - now;
            if (left.count() <= 0) {
                ended = NetErrorKind::TimedOut;
                why = "No answer within " + std::to_string(limits.total.count() / 1000) + " s";
                break;
            }
            wait = std::min(wait, left);
        }
        if (limits.idle.count() > 0) {
            const milliseconds left = d.lastActivity + limits.idle - now;
            if (left.count() <= 0) {
                ended = NetErrorKind::TimedOut;
                why = silent;
                break;
            }
            wait = std::min(wait, left);
        }
        long curlWait = -1;
        curl_multi_timeout(d.multi, &curlWait);
        if (curlWait >= 0)
            wait = std::min(wait, milliseconds(curlWait));
        clock.sleep(wait, [&](milliseconds real) {
            curl_waitfd extra{stopFd, CURL_WAIT_POLLIN, 0};
            int ready = 0;
            curl_multi_poll(d.multi, stopFd >= 0 ? &extra : nullptr, stopFd >= 0 ? 1u : 0u,
                            static_cast<int>(real.count()), &ready);
            stopSeen = stopFd >= 0 && (extra.revents & CURL_WAIT_POLLIN) != 0;
            return stopSeen;
        });
    }
    if (ended != NetErrorKind::None)
        d.endNow();
    curl_multi_remove_handle(d.multi, d.easy);
    d.flushTrace();
    if (ended != NetErrorKind::None)
        return makeNetError(ended, why);
    // A stop raised just before the idle limit ran out is still a stop.
    if (d.idleExpired && d.stop && d.stop->isSet())
        return makeNetError(NetErrorKind::Aborted, "Stopped on request");
    if (d.idleExpired)
        return makeNetError(NetErrorKind::TimedOut, silent);
    return d.translate(result);
}

void CurlTransfer::closeConnection()
{
    Impl& d = *m;
    d.shutdownSockets();
    // The connection lives in the multi handle's cache: a new multi handle
    // is the way to let it go now.
    if (d.multi)
        curl_multi_cleanup(d.multi);
    d.multi = curl_multi_init();
}

bool CurlTransfer::connected() const { return m && !m->sockets.empty(); }

std::string CurlTransfer::lastReceivedLine() const { return m->lastReceived; }

} // namespace orv
