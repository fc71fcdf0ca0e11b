/*
 * Drives one SMTP session through libcurl in steps on a kept-open connection. connect performs a
 * bodiless NOOP, so libcurl does the greeting, EHLO, STARTTLS and AUTH. send sets the envelope,
 * the header block and a MIME body of the text plus attached files, then performs. quit sends QUIT
 * and closes the connection. The trace filter set in the constructor sees every line sent and
 * received, and keeps member state from it: the pending command, the AUTH masking, the EHLO
 * capabilities, the TLS switch and the MAIL/RCPT refusals. connect and send read that state after
 * each perform to turn generic failures into specific error kinds.
 */
#include "SmtpClient.h"

#include "MailText.h"
#include "NetAddress.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include <sys/stat.h>

namespace orv {

namespace {

// SMTP's longest line, CR LF not counted.
constexpr std::size_t kMaxLine = 998;

// Copies from `from` up to the first space or the end, upper-cased. For example, "ehlo host" gives
// "EHLO", and a `from` at or past the end gives "".
std::string upperWord(const std::string& line, std::size_t from = 0)
{
    std::string word;
    for (std::size_t i = from; i < line.size() && line[i] != ' '; ++i)
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
    return word;
}

// The address inside "MAIL FROM:<a@b> SIZE=9" or "RCPT TO:<a@b>".
std::string commandAddress(const std::string& line)
{
    const auto open = line.find('<');
    // The search for '>' starts at '<', so a '>' earlier in the line is not taken. Without '<' the
    // result is discarded anyway.
    const auto close = line.find('>', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    // For "MAIL FROM:<a@b> SIZE=9", open is 10 and close is 14, so substr(11, 3) gives "a@b",
    // without the brackets.
    return line.substr(open + 1, close - open - 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Case-insensitive only when `word` is upper-case, as both callers pass it ("TLS", "AUTH").
bool mentions(const std::string& text, const char* word)
{
    std::string upper = text;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    return upper.find(word) != std::string::npos;
}

} // namespace

SmtpClient::SmtpClient()
{
    // Every traced line passes through filterTrace, which keeps the conversation members below
    // current; the client must not move or be copied while the handle holds `this`.
    m_transfer.setTraceFilter(
        [this](TraceDirection direction, const std::string& line) { return filterTrace(direction, line); });
    m_transfer.setConnectionHandler([this](bool open) {
        // m_sessionOpen makes the close announced once per opened session, and never for a
        // connection that sent no greeting.
        if (!open && m_sessionOpen) {
            m_sessionOpen = false;
            if (m_session)
                m_session(false);
        }
    });
}

SmtpClient::~SmtpClient() = default;

bool SmtpClient::connected() const { return m_transfer.connected(); }

std::string SmtpClient::filterTrace(TraceDirection direction, const std::string& line)
{
    // Replies are only observed, never altered; masking applies to sent lines alone.
    if (direction == TraceDirection::Received) {
        received(line);
        return line;
    }
    if (direction != TraceDirection::Sent)
        return line;
    // From AUTH until the server's final answer, what we send is the
    // credentials: the user and password lines, or the PLAIN blob.
    if (m_masking)
        return "****";
    // The verb is the text up to the first space. Any command other than AUTH replaces the pending
    // verb, so each reply is matched to the latest command.
    const std::string verb = upperWord(line);
    if (verb == "AUTH") {
        m_masking = true;
        m_command = verb;
        // The mechanism starts after "AUTH ". std::min keeps a bare "AUTH" (4 characters) from
        // starting past the end. For "AUTH PLAIN xyz", the length 14 exceeds 5 + 5, so the initial
        // response is masked; for "AUTH LOGIN" (10 characters) nothing is appended.
        const std::string mechanism = upperWord(line, std::min(line.size(), std::size_t(5)));
        const bool initialResponse = line.size() > 5 + mechanism.size();
        return "AUTH " + mechanism + (initialResponse ? " ****" : "");
    }
    m_command = verb;
    // Cleared for other verbs, so a refusal is never tied to a stale address.
    m_argument = verb == "MAIL" || verb == "RCPT" ? commandAddress(line) : std::string();
    // A second EHLO (after STARTTLS) starts the capability flags afresh, so they reflect only its
    // answer.
    if (verb == "EHLO") {
        m_offersAuth = false;
        m_offersStartTls = false;
    }
    return line;
}

void SmtpClient::received(const std::string& line)
{
    // The first line received on a connection is the greeting. The session is announced before the
    // line is processed.
    if (!m_sessionOpen) {
        // The greeting: the session is up (announced before its line).
        m_sessionOpen = true;
        if (m_session)
            m_session(true);
    }
    // Stays 0 unless the first three characters are digits, so std::stoi never sees non-digits.
    int code = 0;
    if (line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, isDigit))
        code = std::stoi(line.substr(0, 3));
    // "250-" continues a multi-line reply. "250 " or a line shorter than 4 characters ends it.
    const bool final = line.size() < 4 || line[3] != '-';
    if (m_command == "EHLO" && code == 250 && line.size() > 4) {
        // Every 250 line of the EHLO answer names one capability in its first word after the code.
        // For "250-AUTH PLAIN LOGIN" that word is "AUTH"; the prefix test also takes "AUTH=LOGIN".
        const std::string capability = upperWord(line, 4);
        if (capability == "STARTTLS")
            m_offersStartTls = true;
        if (capability.rfind("AUTH", 0) == 0)
            m_offersAuth = true;
    }
    if (!final)
        return;
    // 334 is a challenge: the next line sent is still a credential, so masking and the pending
    // verb stay.
    if (m_masking && code == 334)
        return; // the exchange goes on
    m_masking = false;
    if (m_command == "STARTTLS" && code == 220)
        m_onTls = true;
    // Only parsed 4xx and 5xx codes count; an unparsed reply has code 0 and is ignored.
    if ((m_command == "MAIL" || m_command == "RCPT") && code >= 400)
        m_refused.push_back({m_argument, line, m_command == "MAIL"});
    m_command.clear();
}

// Per-connection state is reset before any validation, so a refused setting leaves no flags from
// an earlier session.
NetError SmtpClient::connect(const SmtpAccount& account, const TransferLimits& limits)
{
    m_refused.clear();
    m_masking = false;
    m_command.clear();
    m_offersAuth = false;
    m_offersStartTls = false;
    // SMTPS is encrypted from the start; for STARTTLS, received() sets this on the 220 answer.
    m_onTls = account.security == SmtpSecurity::Tls;

    const int port = portNumber(account.port);
    if (!validHostName(account.host))
        return makeNetError(NetErrorKind::BadSettings, "The server name \"" + account.host + "\" is not valid");
    if (port == 0)
        return makeNetError(NetErrorKind::BadSettings, "The port \"" + account.port + "\" is not valid");
    if (account.auth && account.security == SmtpSecurity::None)
        return makeNetError(NetErrorKind::BadSettings,
                            "Authentication needs a secure connection: choose STARTTLS or SSL/TLS");
    if (account.auth && account.user.empty())
        return makeNetError(NetErrorKind::BadSettings, "The user name is missing");
    // The TLS settings go on the handle before the URL.
    if (NetError tls = m_transfer.setTls({account.caFile}); !tls.ok())
        return tls;

    // A fresh URL handle for each connect. libcurl reads it through CURLOPT_CURLU without copying
    // it, so it lives in a member for every later perform.
    m_url.reset(curl_url());
    if (!m_url)
        return makeNetError(NetErrorKind::Failed, "Out of memory");
    const std::string host = urlHost(account.host);
    // The path of an smtp URL gives libcurl the name to send with EHLO/HELO. It is URL-encoded, so
    // any character can pass.
    const std::string path = "/" + account.heloName;
    CURLU* url = m_url.get();
    // Any nonzero CURLUcode fails, and it is reported as a bad server name even when the port or
    // path part failed.
    if (curl_url_set(url, CURLUPART_SCHEME, account.security == SmtpSecurity::Tls ? "smtps" : "smtp", 0) ||
        curl_url_set(url, CURLUPART_HOST, host.c_str(), 0) ||
        curl_url_set(url, CURLUPART_PORT, std::to_string(port).c_str(), 0) ||
        curl_url_set(url, CURLUPART_PATH, path.c_str(), CURLU_URLENCODE))
        return makeNetError(NetErrorKind::BadSettings, "The server name \"" + account.host + "\" is not valid");

    CURL* e = m_transfer.handle();
    curl_easy_setopt(e, CURLOPT_CURLU, url);
    // CURLUSESSL_ALL makes STARTTLS mandatory. SMTPS needs none, being TLS already.
    curl_easy_setopt(e, CURLOPT_USE_SSL,
                     account.security == SmtpSecurity::StartTls ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
    m_auth = account.auth;
    if (account.auth) {
        curl_easy_setopt(e, CURLOPT_USERNAME, account.user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, account.password.c_str());
    } else {
        // Cleared, so credentials of an earlier connect are not sent when authentication is off.
        curl_easy_setopt(e, CURLOPT_USERNAME, static_cast<const char*>(nullptr));
        curl_easy_setopt(e, CURLOPT_PASSWORD, static_cast<const char*>(nullptr));
    }
    // Greeting and EHLO (with STARTTLS and AUTH) only: a NOOP with no body
    // leaves the connection open for the mail step.
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "NOOP");
    NetError result = m_transfer.perform(limits);
    // Restored, so the next perform is not another NOOP.
    curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));

    if (!result.ok()) {
        classifyAccessRefusal(result);
        return result;
    }
    // When AUTH was asked for but EHLO listed none, a server still offering STARTTLS on a plain
    // link is taken to hide AUTH until TLS.
    if (account.auth && !m_offersAuth) {
        if (!m_onTls && m_offersStartTls)
            return makeNetError(NetErrorKind::TlsRequiredByServer,
                                "The server offers authentication only over a secure connection");
        return makeNetError(NetErrorKind::AuthUnavailable, "The server offers no authentication");
    }
    return result;
}

NetError SmtpClient::send(const SmtpMessage& message, const TransferLimits& limits)
{
    m_refused.clear();
    if (message.sender.empty())
        return makeNetError(NetErrorKind::BadSettings, "The sender address is missing");
    if (message.recipients.empty())
        return makeNetError(NetErrorKind::BadSettings, "There is no recipient");
    // Only the address itself goes into MAIL FROM and RCPT TO: text around
    // it would become parameters of the command.
    const std::optional<std::string> sender = envelopeAddress(message.sender);
    if (!sender)
        return makeNetError(NetErrorKind::BadSettings,
                            "The sender address \"" + headerValue(message.sender) + "\" is not one SMTP can carry");
    std::vector<std::string> recipients;
    for (const auto& r : message.recipients) {
        const std::optional<std::string> address = envelopeAddress(r);
        if (!address)
            return makeNetError(NetErrorKind::BadSettings,
                                "The address \"" + headerValue(r) + "\" is not one SMTP can carry");
        recipients.push_back("<" + *address + ">");
    }
    for (const auto& header : message.headers) {
        // Walks the CR LF-separated lines. `start <= size` also checks the last piece after a
        // final CR LF. For "Subject: a\r\n b", the first piece is 0–10, then 12 to the end; start
        // then passes the size and the loop stops.
        for (std::size_t start = 0; start <= header.size();) {
            const std::size_t end = std::min(header.find("\r\n", start), header.size());
            // kMaxLine is 998, so a 999-character line fails.
            if (end - start > kMaxLine)
                return makeNetError(NetErrorKind::BadSettings, "The header \"" + header.substr(0, header.find(':')) +
                                                                   "\" has a line longer than SMTP allows");
            start = end + 2;
        }
    }

    CURL* e = m_transfer.handle();
    const std::string from = "<" + *sender + ">";
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, from.c_str());
    m_transfer.setList(CURLOPT_MAIL_RCPT, recipients);
    // Every refusal is seen (and reported) rather than the first ending it.
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
    // With a MIME body, libcurl sends these as the mail's header block, in order.
    m_transfer.setList(CURLOPT_HTTPHEADER, message.headers);

    curl_mime* mime = m_transfer.newMime();
    // Releases the files held for the previous send before new ones are opened.
    m_pictures.clear();
    m_unreadable.clear();
    curl_mimepart* text = curl_mime_addpart(mime);
    curl_mime_data(text, message.text.data(), message.text.size());
    curl_mime_type(text, ("text/plain; charset=" + message.textCharset).c_str());
    curl_mime_encoder(text, message.textEncoding.c_str());
    for (const auto& path : message.attachments) {
        // Opened here and read through our own callback, so that a picture
        // that cannot be read is named with the system's reason.
        auto picture = std::make_unique<Picture>(this, path);
        // "e" asks glibc to open the file close-on-exec.
        picture->file.reset(std::fopen(path.c_str(), "rbe"));
        struct stat info {};
        if (!picture->file || ::fstat(::fileno(picture->file.get()), &info) != 0 || !S_ISREG(info.st_mode)) {
            // errno is read only when fopen failed; an open non-regular file gets its own reason.
            const std::string why = picture->file ? "not a regular file" : std::strerror(errno);
            m_pictures.clear();
            return makeNetError(NetErrorKind::LocalFile, "The picture could not be read: " + path + ": " + why);
        }
        curl_mimepart* part = curl_mime_addpart(mime);
        // The size lets a server refuse a message too big for it at MAIL
        // FROM; a file that says 0 (a kernel's file) is read to its end.
        curl_mime_data_cb(part, info.st_size > 0 ? static_cast<curl_off_t>(info.st_size) : -1, &Picture::read,
                          &Picture::seek, nullptr, picture.get());
        curl_mime_filename(part, std::filesystem::path(path).filename().c_str());
        curl_mime_type(part, attachmentType(path).c_str());
        curl_mime_encoder(part, "base64");
        // Kept alive until the next send, because libcurl holds the raw pointer as the callback
        // argument.
        m_pictures.push_back(std::move(picture));
    }
    curl_easy_setopt(e, CURLOPT_MIMEPOST, mime);
    curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));

    NetError result = m_transfer.perform(limits);
    // The filter's refusals override a success too: all-fail tolerance lets the transfer finish
    // with some recipients taken. For <a@x> and <b@x> refused with "550 ...", the detail reads
    // "The server refused a@x, b@x: 550 ...".
    if (!m_refused.empty() && (result.ok() || result.kind == NetErrorKind::ServerRefused)) {
        const RefusedAddress& first = m_refused.front();
        std::string names;
        for (const auto& r : m_refused)
            names += (names.empty() ? "" : ", ") + r.address;
        result.kind = NetErrorKind::ServerRefused;
        result.detail = std::string(first.sender ? "The server refused the sender " : "The server refused ") + names +
                        ": " + first.reply;
        result.replyText = first.reply;
        // atoi reads the leading digits, for example 550 from "550 5.1.1 ...".
        result.replyCode = std::atoi(first.reply.c_str());
    }
    // A picture's read failure ends the transfer as a generic error; the recorded reason replaces
    // it unless the user aborted.
    if (!m_unreadable.empty() && result.kind != NetErrorKind::Aborted) {
        result.kind = NetErrorKind::LocalFile;
        result.detail = m_unreadable;
    } else if (result.kind == NetErrorKind::ConnectionLost) {
        result.detail = "The server closed the connection while the message was sent";
    }
    classifyAccessRefusal(result);
    return result;
}

SmtpClient::Picture::Picture(SmtpClient* owner, std::string path) : client(owner), path(std::move(path)) {}

std::size_t SmtpClient::Picture::read(char* buffer, std::size_t size, std::size_t count, void* self)
{
    auto& p = *static_cast<Picture*>(self);
    const std::size_t n = std::fread(buffer, size, count, p.file.get());
    // A short read without a stream error is the end of the file; only ferror aborts, with the
    // system's reason recorded for send.
    if (n == 0 && std::ferror(p.file.get())) {
        p.client->m_unreadable = "The picture could not be read: " + p.path + ": " + std::strerror(errno);
        return CURL_READFUNC_ABORT;
    }
    return n;
}

int SmtpClient::Picture::seek(void* self, curl_off_t offset, int origin)
{
    auto& p = *static_cast<Picture*>(self);
    // libcurl's origin values are passed straight through as fseeko's whence.
    return ::fseeko(p.file.get(), static_cast<off_t>(offset), origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

void SmtpClient::classifyAccessRefusal(NetError& error) const
{
    // Only a 530 is examined. A text mentioning TLS before encryption means TLS is wanted; one
    // mentioning AUTH without log-in means a log-in is wanted. Otherwise the kind stays.
    if (error.replyCode != 530)
        return;
    if (!m_onTls && mentions(error.replyText, "TLS"))
        error.kind = NetErrorKind::TlsRequiredByServer;
    else if (!m_auth && mentions(error.replyText, "AUTH"))
        error.kind = NetErrorKind::AuthRequired;
}

NetError SmtpClient::quit(const TransferLimits& limits)
{
    // Nothing to say goodbye to; a perform now would open a new connection.
    if (!connected())
        return {};
    CURL* e = m_transfer.handle();
    // Clears what send left on the handle, so the QUIT perform carries no envelope, headers or
    // body.
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, static_cast<const char*>(nullptr));
    m_transfer.setList(CURLOPT_MAIL_RCPT, {});
    m_transfer.setList(CURLOPT_HTTPHEADER, {});
    curl_easy_setopt(e, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "QUIT");
    NetError result = m_transfer.perform(limits);
    // The server closes after its 221; so do we, without a second QUIT.
    m_transfer.closeConnection();
    return result;
}

// Drops the connection without QUIT; the close handler then announces the session's end.
void SmtpClient::abort() { m_transfer.closeConnection(); }

std::string smtpFailureHint(const NetError& error)
{
    switch (error.kind) {
    case NetErrorKind::AuthRefused:
        return "Check the user name and password; some mail providers need an app password.";
    case NetErrorKind::AuthUnavailable:
        return "Untick Authentication if the server needs none.";
    case NetErrorKind::AuthRequired:
        return "The server needs a log-in: tick Authentication and give the user and password.";
    case NetErrorKind::TlsRequiredByServer:
        return "The server needs a secure connection: choose STARTTLS or SSL/TLS.";
    case NetErrorKind::TlsUnavailable:
        return "The server offers no STARTTLS: choose the security mode its provider gives.";
    case NetErrorKind::TlsFailed:
        return "Check the security mode and the port (SSL/TLS usually 465, STARTTLS 587).";
    case NetErrorKind::CertificateUntrusted:
        return "The server's certificate is not trusted: name its CA in the CA file.";
    case NetErrorKind::HostNotFound:
        return "Check the server name and the Internet connection.";
    case NetErrorKind::ConnectionRefused:
        return "Check the server name and the port number.";
    case NetErrorKind::ConnectFailed:
        return "Check the Internet connection.";
    case NetErrorKind::TimedOut:
        return "The server did not answer: check the server, the port and the security mode.";
    // Other kinds get an empty hint.
    default:
        return {};
    }
}

} // namespace orv
