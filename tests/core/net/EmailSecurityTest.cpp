// Secure mail: STARTTLS and TLS from the first byte with authentication,
// certificates trusted only through the CA file, and the credentials kept
// out of everything the run writes.

#include "EmailSupport.h"
#include "MissingPeer.h"

#include "core/net/SmtpClient.h"

namespace orv::test {
namespace {

constexpr const char* kUser = "alarm";
constexpr const char* kPassword = "S3cret-pass!word";

class EmailSecurity : public EmailTest {
protected:
    void expectNoSecretIn(const EmailRun& r)
    {
        for (const auto& form : secretForms(kUser, kPassword)) {
            EXPECT_EQ(r.logFile.find(form), std::string::npos) << "the log file holds " << form;
            for (const auto& line : r.log)
                EXPECT_EQ(line.find(form), std::string::npos) << line;
        }
    }
};

TEST_F(EmailSecurity, StartTlsAndTlsWithAuthenticationSendThroughTheTrustedCa)
{
    const auto certs = certificates();
    ASSERT_TRUE(certs);
    struct Case {
        const char* mode;
        SmtpSecurity security;
        const char* mechanism;
        std::vector<std::string> authLines; // what the log shows of the exchange
    };
    const Case cases[] = {
        {"starttls", SmtpSecurity::StartTls, "PLAIN", {"> STARTTLS", "# Return: 220", "> EHLO", "> AUTH PLAIN", "# Return: 235"}},
        {"tls", SmtpSecurity::Tls, "LOGIN", {"> EHLO", "> AUTH LOGIN", "# Return: 334", "> ****", "# Return: 334", "> ****", "# Return: 235"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(startPeer({.mode = c.mode, .requireStartTls = true,
                               .auth = std::string(kUser) + ":" + kPassword, .authMechs = c.mechanism,
                               .cert = certs->serverPem, .key = certs->serverKey}));
        client.host = "localhost";
        client.security = static_cast<int>(c.security);
        client.auth = true;
        client.user = kUser;
        client.password = kPassword;
        client.caFile = certs->caPem.string();
        const EmailRun r = run();
        EXPECT_TRUE(r.succeeded()) << r.failure.reason();
        const auto mail = peer->message(1);
        ASSERT_TRUE(mail);
        EXPECT_TRUE(mail->tls);
        EXPECT_EQ(mail->login, kUser);
        EXPECT_TRUE(r.logInOrder(c.authLines));
        expectNoSecretIn(r);
        peer.reset();
        std::filesystem::remove_all(dir.path() / "mail");
        std::filesystem::remove(dir.file("Orv_SMTP.LOG"));
    }
}

TEST_F(EmailSecurity, RefusalsSayWhatWentWrongAndHowToMendIt)
{
    const auto certs = certificates();
    const auto otherName = certificates("mail.other.test");
    ASSERT_TRUE(certs && otherName);
    struct Case {
        const char* name;
        SmtpPeerOptions peer;
        SmtpSecurity security;
        bool auth;
        std::string password;
        std::string caFile;
        NetErrorKind kind;
        const char* logLine; // a line the run logs
    };
    const std::string credentials = std::string(kUser) + ":" + kPassword;
    const Case cases[] = {
        {"wrong password",
         {.mode = "starttls", .auth = credentials, .cert = certs->serverPem, .key = certs->serverKey},
         SmtpSecurity::StartTls, true, "not-the-password", certs->caPem.string(), NetErrorKind::AuthRefused,
         "# Return: 535"},
        {"certificate of an unknown CA",
         {.mode = "tls", .cert = certs->serverPem, .key = certs->serverKey},
         SmtpSecurity::Tls, false, "", "", NetErrorKind::CertificateUntrusted, "# Fail to connect !"},
        {"certificate for another name",
         {.mode = "tls", .cert = otherName->serverPem, .key = otherName->serverKey},
         SmtpSecurity::Tls, false, "", otherName->caPem.string(), NetErrorKind::CertificateUntrusted,
         "# Fail to connect !"},
        {"server wants STARTTLS first",
         {.mode = "starttls", .requireStartTls = true, .cert = certs->serverPem, .key = certs->serverKey},
         SmtpSecurity::None, false, "", "", NetErrorKind::TlsRequiredByServer, "# Return: 530"},
        {"STARTTLS asked of a server without it", {}, SmtpSecurity::StartTls, false, "", "",
         NetErrorKind::TlsUnavailable, "# Fail to connect !"},
        {"password over a plain connection", {.auth = credentials}, SmtpSecurity::None, true, kPassword, "",
         NetErrorKind::BadSettings, "# Error: Authentication needs a secure connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(startPeer(c.peer));
        client.host = "localhost";
        client.security = static_cast<int>(c.security);
        client.auth = c.auth;
        client.user = kUser;
        client.password = c.password;
        client.caFile = c.caFile;
        const EmailRun r = run();
        ASSERT_TRUE(r.end);
        EXPECT_EQ(r.end->lParam, 0);
        EXPECT_EQ(r.failure.kind, c.kind) << r.failure.reason();
        if (c.kind != NetErrorKind::BadSettings) {
            EXPECT_FALSE(smtpFailureHint(r.failure).empty());
        }
        EXPECT_TRUE(r.logHas(c.logLine));
        EXPECT_EQ(r.steps().back(), 3);
        EXPECT_EQ(peer->messageCount(), 0);
        expectNoSecretIn(r);
        peer.reset();
        std::filesystem::remove_all(dir.path() / "mail");
    }
}

TEST_F(EmailSecurity, ThroughASocks5Proxy)
{
    if (!programAvailable("microsocks"))
        ORV_SKIP_MISSING() << "microsocks is missing";
    ASSERT_TRUE(startPeer());
    const int socksPort = freeLoopbackPort();
    PeerProcess socks({.argv = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(socksPort)}});
    ASSERT_TRUE(socks.waitForPort(socksPort)) << socks.output();

    // The client the trial uses, through the proxy setting the FTP and HTTP
    // clients share.
    SmtpClient smtp;
    std::vector<std::string> trace;
    smtp.setTraceHandler([&](TraceDirection, const std::string& line) { trace.push_back(line); });
    ASSERT_TRUE(smtp.transfer().setProxy({ProxyType::Socks5, "127.0.0.1", socksPort}).ok());
    SmtpAccount account{"127.0.0.1", client.port, SmtpSecurity::None, false, "", "", "", "home.test"};
    ASSERT_TRUE(smtp.connect(account, {std::chrono::seconds(20), {}}).ok());
    SmtpMessage mail{"cam@home.test", {"to1@dest.test"}, {"Subject: via SOCKS"}, "hello\r\n", "utf-8", "7bit", {}};
    const NetError sent = smtp.send(mail, {{}, std::chrono::seconds(20)});
    EXPECT_TRUE(sent.ok()) << sent.reason();
    EXPECT_TRUE(smtp.quit({{}, std::chrono::seconds(20)}).ok());
    EXPECT_FALSE(smtp.connected());
    const auto received = peer->message(1);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->subject, "via SOCKS");
}

} // namespace
} // namespace orv::test
