/*
 * Drives an FTP session through one CurlTransfer, one libcurl transfer per step: connect() logs in
 * with NOBODY set, changeDirectory() sends CWD as a quote command, put() uploads a local file into
 * the current folder and quit() sends QUIT before dropping the socket. The step methods share
 * m_state and m_sessionOpen with the two callbacks the constructor installs: the trace filter sees
 * the greeting and the USER line, and the connection handler sees the last socket close. connect()
 * must run first, since it builds m_url and step() refuses to run without it. The free functions
 * turn settings and NetError values into text for the user and describe the linked library.
 */
#include "FtpClient.h"

#include "CurlGlobal.h"
#include "NetAddress.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <sys/stat.h>

namespace orv {

namespace {

// The port a proxy user name leaves out, and the proxy port used when none is given.
constexpr int kFtpPort = 21;
// Stands in for the whole PASS line in the trace, so the password's length never shows.
constexpr const char* kMaskedPassword = "PASS ?????? (hiden)";

// libcurl before 8.0 sends the data of an active-mode transfer over TLS in
// clear text (its bug 10666): such a transfer must not be made.
constexpr unsigned kActiveTlsFixedIn = 0x080000;

// Asks the library loaded at run time, not the headers built against, so the check follows
// whichever libcurl is actually in use.
bool activeTlsBroken()
{
    return curl_version_info(CURLVERSION_NOW)->version_num < kActiveTlsFixedIn;
}

// Before 8.10, libcurl closes a TLS data connection without reading what
// the server sent after the handshake: a TLS 1.3 session ticket still unread
// makes the close a reset, and the server loses the end of the upload it has
// not read yet while reporting success (curl bug 6149). TLS 1.2 hands its
// tickets over within the handshake.
constexpr unsigned kTls13UploadFixedIn = 0x080a00;

// When true and TLS is on, connect() holds the session to TLS 1.2.
bool tls13UploadBroken()
{
    return curl_version_info(CURLVERSION_NOW)->version_num < kTls13UploadFixedIn;
}

// A command must be one line: a CR, LF or NUL in a folder or a name would
// smuggle in a command of its own.
bool oneLine(const std::string& text)
{
    // The length 3 is needed: built from the literal alone, the string would end at the NUL and a
    // NUL in the text would pass.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// "host", "host:port", "[v6]" or "[v6]:port"; port 0 when not given.
bool splitHostPort(const std::string& text, std::string& host, int& port)
{
    // Reset first, so a caller sees 0 both when no port is written and when parsing fails.
    port = 0;
    std::string rest;
    // Bracketed IPv6: "[::1]:2121" gives host "::1" and rest ":2121".
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos)
            return false;
        host = text.substr(1, close - 1);
        rest = text.substr(close + 1);
    } else {
        // Otherwise the first colon splits: "proxy:8021" gives host "proxy" and rest ":8021"; with
        // no colon, rest stays empty.
        const auto colon = text.find(':');
        host = text.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : text.substr(colon);
    }
    if (!rest.empty()) {
        // Whatever follows the host must be a colon and a port portNumber accepts (non-zero);
        // "[::1]x" fails here.
        if (rest.front() != ':' || (port = portNumber(rest.substr(1))) == 0)
            return false;
    }
    return validHostName(host);
}

} // namespace

const char* ftpStateText(int state)
{
    // Indexed by the state's integer value, so the order of these texts follows the numbering of
    // the states; anything outside the array gets the fallback text.
    static constexpr const char* kTexts[] = {"Not connected", "Ready",    "Service ready",
                                             "Lookup DNS",    "Connected", "Canceled",
                                             "Service canceled", "Waiting authentication", "Waiting response"};
    return state >= 0 && state < static_cast<int>(std::size(kTexts)) ? kTexts[state] : "Unknow";
}

const char* ftpRequestName(int request)
{
    // A value matching no enumerator leaves the switch and gets the fallback name.
    switch (static_cast<FtpRequest>(request)) {
    case FtpRequest::Cwd: return "CwdAsync";
    case FtpRequest::Connect: return "ConnectAsync";
    case FtpRequest::Quit: return "QuitAsync";
    case FtpRequest::Put: return "PutAsync";
    case FtpRequest::Abort: return "RqAbort";
    }
    return "Unknow";
}

std::string ftpActiveModeBlocker(FtpConnectionType type, FtpSecurity security)
{
    // Tested before TLS, so an account that is both proxied and secured gets the proxy reason.
    if (type != FtpConnectionType::Direct)
        return "Active mode works only on a direct connection: the server could not connect back through a proxy "
               "or SOCKS server. Passive mode is used.";
    if (security != FtpSecurity::None && activeTlsBroken())
        return std::string("Active mode over TLS needs libcurl 8.0 or later (this one is ") + curl_version_info(CURLVERSION_NOW)->version +
               ", which would send the files unprotected). Passive mode is used.";
    // An empty string means active mode may be used; connect() turns any text into passive mode.
    return {};
}

std::string ftpSecurityBlocker(FtpConnectionType type, FtpSecurity security)
{
    // Only an FTP proxy blocks TLS; the SOCKS types and Direct pass.
    if (type == FtpConnectionType::Proxy && security != FtpSecurity::None)
        return "TLS cannot go through an FTP proxy: the server's certificate names the server, not the proxy. "
               "Choose Direct or a SOCKS server on the Internet connection page.";
    return {};
}

FtpClient::FtpClient()
{
    // Both lambdas capture this and run inside m_transfer.perform(), so they see and change the
    // same state as the step that is running.
    m_transfer.setTraceFilter(
        [this](TraceDirection direction, const std::string& line) { return filterTrace(direction, line); });
    m_transfer.setConnectionHandler([this](bool open) {
        // Opening is ignored because the session counts as open at the greeting, in filterTrace();
        // only a close of a session already announced is reported.
        if (open || !m_sessionOpen)
            return;
        // Cleared before the callback, so a second close does not announce the end again.
        m_sessionOpen = false;
        setState(FtpState::NotConnected);
        if (m_session)
            m_session(false);
    });
}

FtpClient::~FtpClient() = default;

bool FtpClient::connected() const { return m_transfer.connected(); }

void FtpClient::setState(FtpState state)
{
    // Handlers hear only real changes, so the repeated settle() calls after each step stay silent
    // when nothing moved.
    if (state == m_state)
        return;
    m_state = state;
    if (m_stateHandler)
        m_stateHandler(state);
}

// Run after every step: Ready when libcurl kept the control connection, NotConnected when it went.
void FtpClient::settle() { setState(connected() ? FtpState::Ready : FtpState::NotConnected); }

std::string FtpClient::filterTrace(TraceDirection direction, const std::string& line)
{
    // connect() clears m_sessionOpen before its step, so the first received line there (the
    // greeting) opens the session, before its own line is shown.
    if (direction == TraceDirection::Received && !m_sessionOpen) {
        // The greeting: the session is up (announced before its line).
        m_sessionOpen = true;
        setState(FtpState::Connected);
        if (m_session)
            m_session(true);
    }
    if (direction == TraceDirection::Sent) {
        // rfind at position 0 is a prefix test.
        if (line.rfind("PASS ", 0) == 0)
            return kMaskedPassword;
        if (line.rfind("USER ", 0) == 0)
            setState(FtpState::WaitingAuthentication);
    }
    return line;
}

// host, port and user are filled before any check, so they hold the account's values even when an
// error is returned.
NetError FtpClient::setUpConnection(const FtpAccount& account, std::string& host, int& port, std::string& user)
{
    const FtpConnectionSettings& c = account.connection;
    host = account.host;
    port = portNumber(account.port);
    user = account.user;
    if (!validHostName(account.host))
        return makeNetError(NetErrorKind::BadSettings, "The server name \"" + account.host + "\" is not valid");
    if (port == 0)
        return makeNetError(NetErrorKind::BadSettings, "The port \"" + account.port + "\" is not valid");
    // User and password go into USER and PASS command lines, so a line break would add a command.
    if (!oneLine(account.user) || !oneLine(account.password))
        return makeNetError(NetErrorKind::BadSettings, "The user name or the password holds a line break");
    if (const std::string why = ftpSecurityBlocker(c.connectionType, account.security); !why.empty())
        return makeNetError(NetErrorKind::BadSettings, why);

    ProxySettings proxy;
    switch (c.connectionType) {
    case FtpConnectionType::Direct:
        break;
    case FtpConnectionType::Proxy: {
        // The session goes to the proxy; the user names the real server.
        std::string proxyHost;
        int proxyPort = 0;
        if (!splitHostPort(c.proxyServer, proxyHost, proxyPort))
            return makeNetError(NetErrorKind::BadSettings, "The FTP proxy \"" + c.proxyServer + "\" is not valid");
        // The proxy learns the real server from the user name: user "bob" on server "srv" port
        // 2121 becomes "bob@srv:2121"; on port 21 just "bob@srv". The session then goes to the
        // proxy's host, on port 21 when none was given.
        user += "@" + account.host + (port == kFtpPort ? std::string() : ":" + std::to_string(port));
        host = proxyHost;
        port = proxyPort ? proxyPort : kFtpPort;
        break;
    }
    case FtpConnectionType::Socks4:
    case FtpConnectionType::Socks4A:
    case FtpConnectionType::Socks5:
        // An FTP proxy is reached directly, so for it the ProxySettings stay at Direct; only the
        // SOCKS types fill them.
        if (!validHostName(c.socksServer))
            return makeNetError(NetErrorKind::BadSettings, "The SOCKS server \"" + c.socksServer + "\" is not valid");
        proxy.type = c.connectionType == FtpConnectionType::Socks4    ? ProxyType::Socks4
                     : c.connectionType == FtpConnectionType::Socks4A ? ProxyType::Socks4a
                                                                      : ProxyType::Socks5;
        proxy.host = c.socksServer;
        proxy.port = portNumber(c.socksPort);
        // The SOCKS 4 variants get the user id alone; a password is passed only for SOCKS 5.
        if (c.socksAuthentication) {
            // SOCKS 4 knows a user id only.
            proxy.user = c.socksUsercode;
            if (c.connectionType == FtpConnectionType::Socks5)
                proxy.password = c.socksPassword;
        }
        break;
    }
    return m_transfer.setProxy(proxy);
}

NetError FtpClient::connect(const FtpAccount& account, const TransferLimits& limits)
{
    // A blocker forces passive mode even when the account asks for active.
    m_passive = account.passive || !ftpActiveModeBlocker(account.connection.connectionType, account.security).empty();
    std::string host, user;
    int port = 0;
    if (NetError e = setUpConnection(account, host, port, user); !e.ok())
        return e;
    // No CA file is named when the account uses no TLS.
    if (NetError tls = m_transfer.setTls({account.security == FtpSecurity::None ? std::string() : account.caFile});
        !tls.ok())
        return tls;

    // Each connect() starts from a new URL handle, dropping the previous one.
    m_url.reset(curl_url());
    if (!m_url)
        return makeNetError(NetErrorKind::Failed, "Out of memory");
    CURLU* url = m_url.get();
    // Only implicit TLS uses the ftps scheme; explicit TLS stays on ftp and is demanded through
    // CURLOPT_USE_SSL below. Any failure here is reported as a bad server name.
    if (curl_url_set(url, CURLUPART_SCHEME, account.security == FtpSecurity::ImplicitTls ? "ftps" : "ftp", 0) ||
        curl_url_set(url, CURLUPART_HOST, urlHost(host).c_str(), 0) ||
        curl_url_set(url, CURLUPART_PORT, std::to_string(port).c_str(), 0))
        return makeNetError(NetErrorKind::BadSettings, "The server name \"" + host + "\" is not valid");

    CURL* e = m_transfer.handle();
    // libcurl copies string options, so the local user string may end with this call.
    curl_easy_setopt(e, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, account.password.c_str());
    // Explicit TLS is required, never merely tried: no plain fall-back.
    curl_easy_setopt(e, CURLOPT_USE_SSL,
                     account.security == FtpSecurity::ExplicitTls ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    curl_easy_setopt(e, CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
    // On such libraries both the lowest and the highest TLS version are set to 1.2, so TLS 1.3 is
    // never negotiated.
    curl_easy_setopt(e, CURLOPT_SSLVERSION,
                     account.security != FtpSecurity::None && tls13UploadBroken()
                         ? long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_TLSv1_2)
                         : long(CURL_SSLVERSION_DEFAULT));
    // Folders and names go to the server exactly as given: we send CWD
    // ourselves and every transfer works in the current folder.
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    // "-" asks libcurl for active mode on the control connection's own address; a null pointer
    // leaves it passive.
    curl_easy_setopt(e, CURLOPT_FTPPORT, m_passive ? nullptr : "-");
    curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, 1L);

    // Greeting and log-in only: no body leaves the session open for the
    // next steps.
    setState(FtpState::DnsLookup);
    // Must come before the step, so the greeting it receives is announced as a new session.
    m_sessionOpen = false;
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    const NetError result = step("", limits);
    // Cleared again so the following steps carry data.
    curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
    settle();
    return result;
}

NetError FtpClient::step(const std::string& name, const TransferLimits& limits)
{
    // m_url exists only after connect(); without it no step runs.
    if (!m_url)
        return makeNetError(NetErrorKind::BadSettings, "Not connected");
    // Every byte of the name is percent-encoded but the unreserved ones, so
    // that libcurl gives the server the name back byte for byte.
    std::string path = "/";
    if (!name.empty()) {
        char* escaped = curl_easy_escape(m_transfer.handle(), name.data(), static_cast<int>(name.size()));
        if (!escaped)
            return makeNetError(NetErrorKind::Failed, "Out of memory");
        path += escaped;
        curl_free(escaped);
    }
    if (curl_url_set(m_url.get(), CURLUPART_PATH, path.c_str(), 0))
        return makeNetError(NetErrorKind::BadSettings, "The file name \"" + name + "\" is not valid");
    // Points the handle at m_url each time, so the path just set is the one used.
    curl_easy_setopt(m_transfer.handle(), CURLOPT_CURLU, m_url.get());
    return m_transfer.perform(limits);
}

NetError FtpClient::changeDirectory(const std::string& folder, const TransferLimits& limits)
{
    if (!oneLine(folder))
        return makeNetError(NetErrorKind::BadSettings, "The folder name holds a line break");
    CURL* e = m_transfer.handle();
    setState(FtpState::WaitingResponse);
    // The CWD runs as a quote command before the empty NOBODY step; the list is cleared
    // afterwards, or every later step would send the CWD again.
    m_transfer.setList(CURLOPT_QUOTE, {"CWD " + folder});
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    const NetError result = step("", limits);
    m_transfer.setList(CURLOPT_QUOTE, {});
    curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
    settle();
    return result;
}

NetError FtpClient::put(const std::string& localPath, const std::string& remoteName, const TransferLimits& limits)
{
    // The name lands in the current folder as is, so a slash or a line break is refused.
    if (remoteName.empty() || remoteName.find('/') != std::string::npos || !oneLine(remoteName))
        return makeNetError(NetErrorKind::BadSettings, "The file name \"" + remoteName + "\" is not valid");
    // The "e" mode letter is glibc's close-on-exec flag; the FILE stays open in m_upload for the
    // read handler during the step.
    m_upload.reset(std::fopen(localPath.c_str(), "rbe"));
    struct stat info {};
    // Only a regular file is uploaded, since its size is announced from fstat; errno is read only
    // when fopen itself failed.
    if (!m_upload || ::fstat(::fileno(m_upload.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
        const std::string why = m_upload ? "not a file" : std::strerror(errno);
        m_upload.reset();
        return makeNetError(NetErrorKind::LocalFile, "The file " + localPath + " cannot be read: " + why);
    }
    CURL* e = m_transfer.handle();
    setState(FtpState::WaitingResponse);
    m_transfer.setReadHandler([this](char* buffer, std::size_t size) -> std::size_t {
        const std::size_t n = std::fread(buffer, 1, size, m_upload.get());
        // 0 after a read error aborts the upload; 0 at end of file ends it normally.
        return n == 0 && std::ferror(m_upload.get()) ? CurlTransfer::kReadAbort : n;
    });
    // Reports only the uploaded byte count, and only when a progress handler is set.
    if (m_progress)
        m_transfer.setProgressHandler([this](const TransferProgress& p) { m_progress(p.uploaded); });
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
    const NetError result = step(remoteName, limits);
    // Whatever the result, the upload options, handlers and file are reset so the next step is not
    // an upload; -1 marks the size as unknown.
    curl_easy_setopt(e, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    m_transfer.setReadHandler(nullptr);
    m_transfer.setProgressHandler(nullptr);
    m_upload.reset();
    settle();
    return result;
}

NetError FtpClient::quit(const TransferLimits& limits)
{
    // Nothing to say goodbye to; a step now would open a new connection.
    if (!connected())
        return {};
    CURL* e = m_transfer.handle();
    setState(FtpState::WaitingResponse);
    // QUIT runs as a quote command on an empty NOBODY step, like CWD.
    m_transfer.setList(CURLOPT_QUOTE, {"QUIT"});
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    const NetError result = step("", limits);
    m_transfer.setList(CURLOPT_QUOTE, {});
    curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
    // The server closes after its 221; so do we, without a second QUIT.
    m_transfer.closeConnection();
    settle();
    return result;
}

void FtpClient::abort()
{
    // Only the connection is cut; no step runs, so nothing is sent to the server.
    setState(FtpState::Abort);
    m_transfer.closeConnection();
}

std::vector<std::string> networkLibraryLines()
{
    const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
    // version_num holds major, minor and patch in one byte each: 8.10.0 is 0x080a00, giving major
    // 8 and minor 10.
    const unsigned major = (v->version_num >> 16) & 0xff, minor = (v->version_num >> 8) & 0xff;
    // TLS counts only when the feature bit is set and a TLS library name is present.
    const bool tls = (v->features & CURL_VERSION_SSL) != 0 && v->ssl_version;
    // SOCKS has no feature bit: a library built without proxies refuses the
    // option.
    bool socks = false;
    // The probe handle needs the global libcurl set-up first.
    initCurlOnce();
    if (CURL* probe = curl_easy_init()) {
        // Asking for a SOCKS proxy type on a throwaway handle shows whether the library accepts
        // it.
        socks = curl_easy_setopt(probe, CURLOPT_PROXYTYPE, long(CURLPROXY_SOCKS4A)) == CURLE_OK;
        curl_easy_cleanup(probe);
    }
    return {"Network library version " + std::to_string(major) + "." + std::to_string(minor), curl_version(),
            std::string("TLS (FTPS): ") + (tls ? v->ssl_version : "none") +
                (socks ? ", SOCKS 4, 4a and 5: yes" : ", SOCKS: none")};
}

std::string ftpFailureText(FtpRequest request, const NetError& error, const std::string& folder, bool throughProxy)
{
    // No error gives an empty text.
    if (error.ok())
        return {};
    const std::string reason = error.reason();
    using K = NetErrorKind;
    switch (error.kind) {
    case K::AuthRefused:
        return "Login refused: " + reason;
    case K::CertificateUntrusted:
        return "Certificate not trusted: " + reason;
    case K::TlsFailed:
    case K::TlsUnavailable:
    case K::TlsRequiredByServer:
        return "Secure connection failed: " + reason;
    case K::ProxyRefused:
        return "Proxy or SOCKS server refused: " + reason;
    case K::TimedOut:
        return "Time-out: " + reason;
    case K::HostNotFound:
    case K::ConnectionRefused:
    case K::ConnectFailed:
        // Through a proxy, a connection failure while connecting is put down to the proxy;
        // otherwise the bare reason is returned.
        if (throughProxy && request == FtpRequest::Connect)
            return "Proxy or SOCKS server not reachable: " + reason;
        break;
    case K::ServerRefused:
        // A server refusal is worded after the request that met it; for the other requests the
        // bare reason is returned.
        if (request == FtpRequest::Cwd)
            return "Folder refused: \"" + folder + "\": " + reason;
        if (request == FtpRequest::Put)
            return "Upload refused: " + reason;
        if (request == FtpRequest::Connect && throughProxy)
            return "Refused by the proxy or the server: " + reason;
        break;
    default:
        break;
    }
    return reason;
}

std::string ftpFailureHint(FtpRequest request, const NetError& error, bool throughProxy)
{
    using K = NetErrorKind;
    // Gives advice for the same kinds of error; an empty string means no hint.
    switch (error.kind) {
    case K::AuthRefused:
        return "Check the user name and the password.";
    case K::CertificateUntrusted:
        return "The server's certificate is not trusted: name its CA in the CA file.";
    case K::TlsFailed:
    case K::TlsUnavailable:
        return "Check the security mode and the port (implicit TLS usually 990, explicit TLS 21).";
    case K::ProxyRefused:
        return "Check the server type, the user and the password on the Internet connection page.";
    case K::TimedOut:
        return "The server did not answer: check the server, the port and the connection.";
    case K::HostNotFound:
    case K::ConnectionRefused:
    case K::ConnectFailed:
        return throughProxy ? "Check the proxy or SOCKS server and its port on the Internet connection page."
                            : "Check the server name and the port number.";
    case K::ServerRefused:
        if (request == FtpRequest::Cwd)
            return "Check that the remote folder exists and that the account may use it.";
        if (request == FtpRequest::Put)
            return "Check that the account may write into the remote folder.";
        return {};
    default:
        return {};
    }
}

} // namespace orv
