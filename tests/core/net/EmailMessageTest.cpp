// The test e-mail as the mail server receives it: envelope, header block,
// text and picture, and the run's log and progress steps.

#include "EmailSupport.h"

#include <random>
#include <regex>

namespace orv::test {
namespace {

// Seed 7 makes the bytes the same on every run; each 32-bit draw is cut to one char, so NULs, CRs
// and LFs can occur and the base64 round trip is fully exercised.
std::string randomBytes(std::size_t n)
{
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen());
    return s;
}

class EmailMessage : public EmailTest {};

TEST_F(EmailMessage, TheTestMailReachesEveryKindOfRecipientWithItsHeadersAndPicture)
{
    ASSERT_TRUE(startPeer());
    client.cc = "cc@dest.test";
    client.bcc = "hidden@dest.test;"; // the trailing ";" adds no recipient
    // 300 KiB of random bytes become a picture file.
    const std::string picture = randomBytes(300 * 1024);
    dir.write("ORV0001.jpg", picture);
    const std::string picturePath = dir.file("ORV0001.jpg").string();
    // The Date header and the send date in the text both come from this clock, so they can be
    // matched exactly.
    FixedDateClock clock;

    const EmailRun r = run({picturePath}, &clock);
    ASSERT_TRUE(r.succeeded()) << r.failure.reason();
    EXPECT_EQ(r.steps(), (std::vector<std::intptr_t>{1, 2, 4, 5, 6}));

    const auto mail = peer->message(1);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->mailFrom, "cam@home.test");
    // Envelope recipients come in the order To, then Cc, then Bcc.
    EXPECT_EQ(mail->rcpt, (std::vector<std::string>{"to1@dest.test", "to2@dest.test", "cc@dest.test",
                                                    "hidden@dest.test"}));
    EXPECT_EQ(mail->helo, "home.test"); // the sender's domain, not the address
    // The hidden copy is a recipient only.
    EXPECT_EQ(mail->raw.find("hidden"), std::string::npos);

    EXPECT_EQ(mail->header("To"), "to1@dest.test; to2@dest.test"); // as typed
    EXPECT_EQ(mail->header("Cc"), "cc@dest.test");
    EXPECT_EQ(mail->header("From"), "cam@home.test");
    EXPECT_EQ(mail->header("Reply-To"), "owner@home.test");
    EXPECT_EQ(mail->subject, "SENDING TEST: Alarm at home");
    // The Message-ID must be hex digits and dots at the sender's domain.
    EXPECT_TRUE(std::regex_match(*mail->header("Message-ID"), std::regex("<[0-9a-f.]+@home\\.test>")));
    // Only the zone offset is left open, because it depends on the host running the test.
    EXPECT_TRUE(std::regex_match(*mail->header("Date"),
                                 std::regex("Tue, 05 Mar 2024 14:07:09 [+-][0-9]{4}")))
        << *mail->header("Date");
    // The five lines follow Date, in this order.
    const auto names = mail->headerNames();
    const auto date = std::find(names.begin(), names.end(), "Date");
    ASSERT_NE(date, names.end());
    // Date plus the five lines that follow it need at least six names from Date to the end.
    ASSERT_GE(names.end() - date, 6);
    const std::pair<const char*, const char*> after[] = {
        {"Priority", "Urgent"},
        {"X-Priority", "1 (High)"},
        {"Importance", "high"},
        {"X-MSMail-Priority", "High"},
        {"Comments", "Send from i-Orvalis Setup 3.6.0.0.EN"},
    };
    for (std::size_t i = 0; i < 5; ++i) {
        // Each of the five names must come directly after the previous one, counted from Date.
        EXPECT_EQ(*(date + 1 + static_cast<std::ptrdiff_t>(i)), after[i].first);
        EXPECT_EQ(mail->header(after[i].first), after[i].second);
    }

    ASSERT_EQ(mail->parts.size(), 2u);
    EXPECT_EQ(mail->parts[0].contentType, "text/plain");
    // The text ends with CRLF line breaks and includes the picture's name and the send date, and
    // there are two blanks after "Send on".
    EXPECT_EQ(mail->parts[0].payload, "Someone is here.\r\nLook at the pictures.\r\n\r\nPS.: Picture for test:\r\n"
                                      "ORV0001.jpg\r\n\r\nSend on  05 March 2024 14:07:09\r\n");
    EXPECT_EQ(mail->parts[1].contentType, "image/jpeg");
    EXPECT_EQ(mail->parts[1].filename, "ORV0001.jpg");
    EXPECT_EQ(mail->parts[1].encoding, "base64");
    // EXPECT_TRUE on == keeps a failure from printing both 300 KiB strings, which EXPECT_EQ would
    // do.
    EXPECT_TRUE(mail->parts[1].payload == picture) << "the attachment differs from the picture file";

    EXPECT_TRUE(r.logInOrder({"# SENDING TEST", "# Picture for test:", picturePath,
                              "# Add date to the message: 05 March 2024 14:07:09",
                              "# Request send to: to1@dest.test", "# Request send to: to2@dest.test",
                              "# Request send copy to: cc@dest.test",
                              "# Request send invisible copy to: hidden@dest.test", "# Ready",
                              "# Request connection to 127.0.0.1", "# Session connected", "# Return: 220",
                              "> EHLO home.test", "# Return: 250", "# - State: Connection...",
                              "# Connection OK...", "# Ready", "# - State: Helo...", "# Ready",
                              "> MAIL FROM:<cam@home.test>", "> RCPT TO:<to1@dest.test>", "> DATA",
                              "# Return: 354", "# Return: 250", "# - State: Sending mail...", "# Ready",
                              "# Request to disconnect...", "> QUIT", "# Return: 221", "# Session closed",
                              "# - State: Disconnection...", "# Disconnected", "# End with success"}));
    // The trailing ";" in bcc must not yield a second, empty invisible-copy line.
    EXPECT_FALSE(r.logHas("# Request send invisible copy to: #"));
    for (const auto& line : r.log)
        EXPECT_NE(line, "# Request send invisible copy to: ");
    // The file holds the run, closed when the worker was freed.
    EXPECT_EQ(r.logFile.rfind("Logfile \"E-mail\"\r\n\r\nDate: ", 0), 0u);
    // The log file must end the run with the success line and then the thread's closing lines.
    EXPECT_NE(r.logFile.find("# End with success\r\nEnd of Thread \"E-mail\"\r\nDate: "), std::string::npos);
}

TEST_F(EmailMessage, WithoutThePictureOrASubjectTheMailSaysSo)
{
    ASSERT_TRUE(startPeer());
    // With no subject, the default subject follows the "SENDING TEST: " prefix.
    client.subject.clear();
    client.to = "to1@dest.test";
    addSendDate = false;
    // The attachment names a file that does not exist, so the mail is sent with only its text part
    // and the log has no picture line.
    const EmailRun r = run(emailTestAttachments((dir.path() / "gone.jpg").string()));
    ASSERT_TRUE(r.succeeded()) << r.failure.reason();
    const auto mail = peer->message(1);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->subject, "SENDING TEST: i-Orvalis");
    ASSERT_EQ(mail->parts.size(), 1u);
    // addSendDate set to false removes the send-date lines, so the text is the plain message only.
    EXPECT_EQ(mail->parts[0].payload, "Someone is here.\r\nLook at the pictures.\r\n");
    EXPECT_FALSE(r.logHas("# Picture for test:"));
    EXPECT_FALSE(r.logHas("# Add date"));
}

TEST_F(EmailMessage, TextInUtf8AndALongLineArriveWhole)
{
    ASSERT_TRUE(startPeer());
    client.subject = "Détection à la maison";
    addSendDate = false;
    const std::string longLine(2000, 'x');
    // A 2000-char line followed by a bare LF must reach the server unchanged except for CRLF line
    // endings.
    message = "Été " + longLine + "\nnext";
    const EmailRun r = run();
    ASSERT_TRUE(r.succeeded()) << r.failure.reason();
    const auto mail = peer->message(1);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->subject, "SENDING TEST: Détection à la maison");
    ASSERT_EQ(mail->parts.size(), 1u);
    EXPECT_EQ(mail->parts[0].charset, "utf-8");
    EXPECT_EQ(mail->parts[0].encoding, "quoted-printable");
    EXPECT_EQ(mail->parts[0].payload, "Été " + longLine + "\r\nnext\r\n");
    // No line on the wire is longer than SMTP allows.
    std::size_t longest = 0, start = 0;
    // Each length counts every char before the LF, the CR included; text after the last LF is not
    // measured.
    for (std::size_t nl = mail->raw.find('\n'); nl != std::string::npos; nl = mail->raw.find('\n', start)) {
        longest = std::max(longest, nl - start);
        start = nl + 1;
    }
    EXPECT_LE(longest, 998u);
}

// The header block as it arrived, one entry per line.
std::vector<std::string> headerBlockLines(const std::string& raw)
{
    // Everything before the first blank line is split on CRLF; folded lines keep their leading
    // blank, which shows where a fold was made.
    std::vector<std::string> lines;
    const std::size_t blockEnd = raw.find("\r\n\r\n");
    for (std::size_t start = 0; start < blockEnd;) {
        const std::size_t end = raw.find("\r\n", start);
        lines.push_back(raw.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST_F(EmailMessage, LongAddressListsAreFoldedAndReachEveryone)
{
    ASSERT_TRUE(startPeer());
    std::vector<std::string> everyone;
    std::string to, cc;
    // Forty To addresses separated by "; " and thirty Cc addresses separated by ";" with no blank
    // push both headers far past one line.
    for (int i = 0; i < 40; ++i) {
        const std::string address = "recipient" + std::to_string(i) + "@destination.test";
        to += (i ? "; " : "") + address;
        everyone.push_back(address);
    }
    for (int i = 0; i < 30; ++i) {
        const std::string address = "copy" + std::to_string(i) + "@destination.test";
        cc += (i ? ";" : "") + address;
        everyone.push_back(address);
    }
    client.to = to;
    client.cc = cc;
    const EmailRun r = run();
    ASSERT_TRUE(r.succeeded()) << r.failure.reason();
    const auto mail = peer->message(1);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->rcpt, everyone);

    std::string unfolded;
    std::string name;
    for (const auto& line : headerBlockLines(mail->raw)) {
        // A line starting with a blank continues the previous header, so name keeps the header it
        // belongs to.
        if (!line.starts_with(" "))
            name = line.substr(0, line.find(':'));
        // To and Cc must be folded to 78 chars; other headers are held only to SMTP's 998.
        EXPECT_LE(line.size(), name == "To" || name == "Cc" ? 78u : 998u) << line;
        // Unfolding joins each continuation line onto its header, while every new header starts
        // with "\n" so that value can find it.
        unfolded += (line.starts_with(" ") ? "" : "\n") + line;
    }
    const auto value = [&unfolded](const std::string& name) {
        const std::size_t at = unfolded.find("\n" + name + ": ");
        if (at == std::string::npos)
            return std::string();
        // Skips "\n", the name and ": ", so for "To" the value starts 1 + 2 + 2 = 5 chars after
        // at.
        const std::size_t from = at + name.size() + 3;
        return unfolded.substr(from, unfolded.find('\n', from) - from);
    };
    EXPECT_EQ(value("To"), to); // as typed
    // A fold after a ";" without a blank adds one.
    std::string ccRead = value("Cc");
    // Blanks are removed before the compare, since the folds add blanks that were never typed.
    std::erase(ccRead, ' ');
    EXPECT_EQ(ccRead, cc);
}

TEST_F(EmailMessage, OnlyTheAddressGoesIntoTheEnvelope)
{
    ASSERT_TRUE(startPeer());
    // A display name and ESMTP parameters around the address must not reach the MAIL FROM command.
    client.from = "Camera <cam@home.test> SIZE=1 AUTH=<>";
    client.to = "Owner <owner@dest.test> NOTIFY=NEVER; plain@dest.test";
    const EmailRun r = run();
    ASSERT_TRUE(r.succeeded()) << r.failure.reason();
    const auto mail = peer->message(1);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->mailFrom, "cam@home.test");
    // Only the message's own size, which the server asked for.
    ASSERT_EQ(mail->mailOptions.size(), 1u);
    // SIZE needs at least three digits, so only a real message size can match.
    EXPECT_TRUE(std::regex_match(mail->mailOptions[0], std::regex("SIZE=[0-9]{3,}"))) << mail->mailOptions[0];
    EXPECT_EQ(mail->rcpt, (std::vector<std::string>{"owner@dest.test", "plain@dest.test"}));
    // The NOTIFY=NEVER typed after a recipient must not be passed to RCPT TO.
    EXPECT_TRUE(mail->rcptOptions.empty());
    EXPECT_TRUE(r.logInOrder({"> MAIL FROM:<cam@home.test> SIZE=", "> RCPT TO:<owner@dest.test>",
                              "> RCPT TO:<plain@dest.test>"}));
    // Each RCPT line must end at the closing bracket of the address, with no parameters after it.
    for (const auto& line : r.log) {
        if (line.starts_with("> RCPT")) {
            EXPECT_EQ(line.back(), '>') << line;
        }
    }
    // The headers keep the text as typed.
    EXPECT_EQ(mail->header("From"), client.from);
    // HELO carries the domain of the address only, not the display name or parameters.
    EXPECT_EQ(mail->helo, "home.test");
}

TEST_F(EmailMessage, ANulInTheTextIsEncoded)
{
    ASSERT_TRUE(startPeer());
    addSendDate = false;
    // The explicit length of 12 keeps the NUL; a C string would stop at it.
    message = std::string("before\0after", 12);
    const EmailRun r = run();
    ASSERT_TRUE(r.succeeded()) << r.failure.reason();
    const auto mail = peer->message(1);
    ASSERT_TRUE(mail);
    ASSERT_EQ(mail->parts.size(), 1u);
    EXPECT_EQ(mail->parts[0].encoding, "quoted-printable");
    // The NUL comes back after decoding, followed by the CRLF that ends the text.
    EXPECT_EQ(mail->parts[0].payload, std::string("before\0after\r\n", 14));
    // No raw NUL may be on the wire, so quoted-printable must have encoded it.
    EXPECT_EQ(mail->raw.find('\0'), std::string::npos);
}

TEST_F(EmailMessage, AServerThatRefusesEhloGetsHelo)
{
    // The peer answers EHLO with 502, and the worker must then retry with HELO and finish the
    // mail.
    ASSERT_TRUE(startPeer({.noEhlo = true}));
    const EmailRun r = run();
    ASSERT_TRUE(r.succeeded()) << r.failure.reason();
    EXPECT_TRUE(r.logInOrder({"> EHLO home.test", "# Return: 502", "> HELO home.test", "# Return: 250"}));
    const auto mail = peer->message(1);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->helo, "home.test");
}

} // namespace
} // namespace orv::test
