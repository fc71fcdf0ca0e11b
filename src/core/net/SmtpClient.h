#pragma once

#include "CurlTransfer.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv {

// How the connection to the mail server is protected ("Security" of the
// e-mail settings, same numbers).
enum class SmtpSecurity {
    None = 0,     // plain SMTP
    StartTls = 1, // plain, then STARTTLS is required before anything else
    Tls = 2,      // TLS from the first byte (SMTPS)
};

struct SmtpAccount {
    std::string host;
    std::string port; // as typed; digits only
    SmtpSecurity security = SmtpSecurity::None;
    bool auth = false;
    std::string user;
    std::string password;
    std::string caFile;   // extra trusted CAs (PEM), optional
    std::string heloName; // what EHLO / HELO names us
};

// One message as it leaves: the envelope, the header block in order, the
// text and the files attached.
struct SmtpMessage {
    std::string sender;                  // MAIL FROM
    std::vector<std::string> recipients; // RCPT TO, every To, Cc and Bcc
    std::vector<std::string> headers;    // "Name: value", in order
    std::string text;                    // lines ended by CR LF
    std::string textCharset;             // e.g. "utf-8"
    std::string textEncoding;            // "7bit" or "quoted-printable"
    std::vector<std::string> attachments;
};

// A server reply that refused one address of the envelope.
struct RefusedAddress {
    std::string address;
    std::string reply; // the whole reply line, "550 5.1.1 ..."
    bool sender = false; // MAIL FROM, not RCPT TO
};

// The client the e-mail trial drives, in steps on one connection:
// connect() = greeting, EHLO (HELO when EHLO is refused), STARTTLS and
// EHLO again when asked, AUTH when asked; send() = MAIL FROM, RCPT TO for
// every recipient, DATA; quit(); abort() drops the connection at once.
// Commands and replies reach the trace handler line by line; everything we
// send from AUTH until the server's final answer to it is masked.
class SmtpClient {
public:
    using TraceHandler = CurlTransfer::TraceHandler;

    SmtpClient();
    ~SmtpClient();
    // The transfer's callbacks point here.
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    CurlTransfer& transfer() { return m_transfer; }
    void setTraceHandler(TraceHandler handler) { m_transfer.setTraceHandler(std::move(handler)); }
    // true when the connection opens (at the server's greeting), false when
    // it closes.
    void setSessionHandler(std::function<void(bool connected)> handler) { m_session = std::move(handler); }

    NetError connect(const SmtpAccount& account, const TransferLimits& limits);
    // A refused sender, a refused recipient (even when others were taken)
    // or a refused message fails the step; refused() names the addresses.
    // An address SMTP cannot carry, a header line too long for it or a
    // picture that cannot be opened fails it before anything is sent.
    NetError send(const SmtpMessage& message, const TransferLimits& limits);
    NetError quit(const TransferLimits& limits);
    void abort();

    bool connected() const;
    const std::vector<RefusedAddress>& refused() const { return m_refused; }
    // Capabilities from the last EHLO answer.
    bool offersAuth() const { return m_offersAuth; }
    bool offersStartTls() const { return m_offersStartTls; }

private:
    std::string filterTrace(TraceDirection direction, const std::string& line);
    void received(const std::string& line);
    // A 530 before TLS or log-in says which one the server wants.
    void classifyAccessRefusal(NetError& error) const;

    struct UrlDeleter {
        void operator()(CURLU* url) const { curl_url_cleanup(url); }
    };
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    // A picture of the message being sent, read by libcurl through us.
    struct Picture {
        Picture(SmtpClient* owner, std::string path);
        static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self);
        static int seek(void* self, curl_off_t offset, int origin);
        SmtpClient* client;
        std::string path;
        std::unique_ptr<std::FILE, FileCloser> file;
    };
    std::unique_ptr<CURLU, UrlDeleter> m_url; // the server's address, used by every step
    bool m_auth = false;
    CurlTransfer m_transfer;
    std::function<void(bool)> m_session;
    bool m_sessionOpen = false;
    bool m_onTls = false;
    // The conversation as the filter follows it.
    std::string m_command;  // verb of the command waiting for its reply
    std::string m_argument; // its address, for MAIL and RCPT
    bool m_masking = false; // inside an AUTH exchange
    bool m_offersAuth = false;
    bool m_offersStartTls = false;
    std::vector<RefusedAddress> m_refused;
    std::vector<std::unique_ptr<Picture>> m_pictures; // those of the last send()
    std::string m_unreadable; // why one of them could not be read
};

// A hint for the user that goes with a failure, where the failure is one we
// recognise (authentication refused, TLS required, certificate not trusted,
// server not found, connection refused, time-out); empty otherwise.
std::string smtpFailureHint(const NetError& error);

} // namespace orv
