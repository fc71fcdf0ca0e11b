// How the alarm e-mail's pieces are written: header values, the date, the
// text's charset and transfer encoding, the EHLO name.

#include "core/net/MailText.h"
#include "core/net/NetError.h"
#include "core/net/SmtpClient.h"
#include "core/settings/PasswordCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <vector>

namespace orv {
namespace {

TEST(MailText, Base64MatchesTheStandardVectors)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {std::string("\0u\0p", 4), "AHUAcA=="},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Base64Encode(in), out) << in;
}

TEST(MailText, HeaderTextIsEncodedOnlyWhenItMustBe)
{
    EXPECT_EQ(encodeHeaderText("SENDING TEST: Alarm"), "SENDING TEST: Alarm");
    EXPECT_EQ(encodeHeaderText("two\r\nlines"), "two  lines");
    // UTF-8: base64 words of whole characters, folded between words.
    EXPECT_EQ(encodeHeaderText("Détection"), "=?UTF-8?B?RMOpdGVjdGlvbg==?=");
    const std::string long8 = encodeHeaderText(std::string(30, 'a') + std::string(20, '\xC3') + "");
    EXPECT_EQ(long8.rfind("=?windows-1252?B?", 0), 0u) << long8; // not UTF-8: the Windows charset
    const std::string many = encodeHeaderText(std::string(40, 'x') + "é" + std::string(40, 'y'));
    EXPECT_NE(many.find("?=\r\n =?UTF-8?B?"), std::string::npos) << many;
    // Every word within RFC 2047's 75 characters, the longer Windows
    // charset name included.
    const std::string many1252 = encodeHeaderText(std::string(40, 'x') + "\xE9" + std::string(100, 'y'));
    EXPECT_NE(many1252.find("?=\r\n =?windows-1252?B?"), std::string::npos) << many1252;
    for (const std::string& value : {many, many1252}) {
        for (std::size_t start = 0, end; start < value.size(); start = end + 3) {
            end = value.find("\r\n ", start);
            if (end == std::string::npos)
                end = value.size();
            EXPECT_LE(end - start, 75u) << value;
        }
    }
    // Text that looks like an encoded word is encoded, so it reads back as typed.
    EXPECT_EQ(encodeHeaderText("=?x?=").rfind("=?UTF-8?B?", 0), 0u);
}

TEST(MailText, DateIsRfc5322WithTheZoneOffset)
{
    const char* previous = std::getenv("TZ");
    const std::string saved = previous ? previous : "";
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    EXPECT_EQ(rfc5322Date({2024, 1, 15, 9, 5, 7, 2}), "Mon, 15 Jan 2024 09:05:07 +0100");
    EXPECT_EQ(rfc5322Date({2024, 7, 14, 23, 59, 59, 1}), "Sun, 14 Jul 2024 23:59:59 +0200");
    if (previous)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(MailText, MessageIdIsUniqueAndNamesTheDomain)
{
    const std::string a = newMessageId("home.test");
    const std::string b = newMessageId("home.test");
    EXPECT_NE(a, b);
    EXPECT_TRUE(std::regex_match(a, std::regex("<[0-9a-f]+\\.[0-9a-f]+@home\\.test>"))) << a;
    EXPECT_TRUE(newMessageId("bad name").ends_with("@localhost>"));
}

TEST(MailText, TextGoesOutInItsOwnCharsetQuotedPrintableWhenNeeded)
{
    struct Case {
        std::string text;
        const char* charset;
        const char* encoding;
    };
    const Case cases[] = {
        {"plain\r\ntext\r\n", "utf-8", "7bit"},
        {"caf\xC3\xA9\r\n", "utf-8", "quoted-printable"},
        {"caf\xE9\r\n", "windows-1252", "quoted-printable"},
        {std::string(998, 'x') + "\r\n", "utf-8", "7bit"},
        {std::string(999, 'x') + "\r\n", "utf-8", "quoted-printable"},
        // 7bit data never holds a NUL.
        {std::string("a\0b\r\n", 5), "utf-8", "quoted-printable"},
    };
    for (const auto& c : cases) {
        const TextEncoding e = chooseTextEncoding(c.text);
        EXPECT_EQ(e.charset, c.charset) << c.text.substr(0, 20);
        EXPECT_EQ(e.encoding, c.encoding) << c.text.substr(0, 20);
    }
}

// The lines of a header as it goes out, and its value unfolded (the line
// breaks of the folds taken out).
std::vector<std::string> headerLines(const std::string& header)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = header.find("\r\n", start);
        lines.push_back(header.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 2;
    }
}

std::string unfolded(const std::string& header)
{
    std::string out;
    for (const auto& line : headerLines(header))
        out += line;
    return out;
}

TEST(MailText, AddressHeadersAreFoldedBetweenAddresses)
{
    std::string spaced, packed, named;
    for (int i = 0; i < 40; ++i) {
        const std::string address = "recipient" + std::to_string(i) + "@destination.test";
        spaced += (i ? "; " : "") + address;
        packed += (i ? ";" : "") + address;
        named += (i ? ", " : "") + std::string("\"Owner, ") + std::to_string(i) + "\" <" + address + ">";
    }
    struct Case {
        const char* name;
        std::string typed;
        bool foldsAddBlanks; // where no blank follows a ";" to fold at
    };
    const Case cases[] = {
        {"blanks after the separators", spaced, false},
        // Without blanks a fold adds one after a ";", which the list allows.
        {"no blanks", packed, true},
        // Quoted names keep their commas and blanks.
        {"quoted names", named, false},
        {"short", "a@b.test;c@d.test", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string header = addressHeader("To", c.typed);
        for (const auto& line : headerLines(header))
            EXPECT_LE(line.size(), 78u) << line;
        std::string back = unfolded(header);
        if (c.foldsAddBlanks)
            std::erase(back, ' ');
        EXPECT_EQ(back, c.foldsAddBlanks ? "To:" + c.typed : "To: " + c.typed);
        // Every fold is CR LF before a blank, never a line of blanks alone.
        const auto lines = headerLines(header);
        for (std::size_t i = 1; i < lines.size(); ++i) {
            ASSERT_FALSE(lines[i].empty());
            EXPECT_EQ(lines[i][0], ' ');
            EXPECT_NE(lines[i].find_first_not_of(' '), std::string::npos);
        }
    }
    // A quoted name's separators never take a blank: "Owner, 1" is no list.
    EXPECT_EQ(addressHeader("To", "\"" + std::string(80, 'n') + ",x\" <a@b.test>"),
              "To: \"" + std::string(80, 'n') + ",x\"\r\n <a@b.test>");
    // Line breaks typed into the field are blanks.
    EXPECT_EQ(addressHeader("Cc", "a@b.test;\r\nc@d.test"), "Cc: a@b.test;  c@d.test");
}

TEST(MailText, TheEnvelopeCarriesTheAddressAloneOrNothing)
{
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"cam@home.test", "cam@home.test"},
        {"  cam@home.test ", "cam@home.test"},
        {"Camera <cam@home.test>", "cam@home.test"},
        // What follows the brackets is never a parameter of the command.
        {"<cam@home.test> SIZE=1 AUTH=<>", "cam@home.test"},
        {"\"Cam <x>\" <cam@home.test>", "cam@home.test"},
        {"\"cam era\"@home.test", "\"cam era\"@home.test"},
        {"d\xC3\xA9tection@home.test", "d\xC3\xA9tection@home.test"},
        {"x@y.test> NOTIFY=NEVER", std::nullopt},
        {"x@y.test NOTIFY=NEVER", std::nullopt},
        {"<x@y.test", std::nullopt},
        {"<>", std::nullopt},
        {"", std::nullopt},
        {"a\r\nRSET@y.test", std::nullopt},
        {std::string("a\0b@y.test", 10), std::nullopt},
        {"a\x7F@y.test", std::nullopt},
        {"caf\xE9@y.test", std::nullopt}, // not UTF-8
        {"\"open@y.test", std::nullopt},
        // A path holds 256 octets with its brackets.
        {std::string(244, 'a') + "@dest.test", std::string(244, 'a') + "@dest.test"},
        {std::string(245, 'a') + "@dest.test", std::nullopt},
    };
    for (const auto& [typed, want] : cases)
        EXPECT_EQ(envelopeAddress(typed), want) << typed;
}

TEST(MailText, EhloNamesTheHostNotTheSender)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"cam@home.test", "box.lan.example", "box.lan.example"}, // a qualified host name
        {"cam@home.test", "box", "home.test"},                   // else the sender's domain
        {"cam@home.test>", "", "home.test"},
        {"Camera <cam@home.test> SIZE=1", "box", "home.test"},
        {"no-domain", "box", "box"},
        {"cam@bad domain", "", "localhost"},
    };
    for (const auto& [sender, host, want] : cases)
        EXPECT_EQ(heloNameFor(sender, host), want) << sender << " / " << host;
}

TEST(MailText, AttachmentsOfJpegPicturesAreImages)
{
    EXPECT_EQ(attachmentType("/c/ORV0001.jpg"), "image/jpeg");
    EXPECT_EQ(attachmentType("/c/ORV0001.JPEG"), "image/jpeg");
    EXPECT_EQ(attachmentType("/c/notes.txt"), "application/octet-stream");
    EXPECT_EQ(attachmentType("/c.d/noext"), "application/octet-stream");
}

TEST(NetErrorText, ReasonIsOneSentenceAndHintsAreShort)
{
    EXPECT_EQ(makeNetError(NetErrorKind::HostNotFound, "Could not resolve host: x").reason(),
              "Could not resolve host: x.");
    EXPECT_EQ(NetError{}.reason(), "");
    for (int k = 0; k <= static_cast<int>(NetErrorKind::Failed); ++k) {
        const std::string hint = smtpFailureHint(makeNetError(static_cast<NetErrorKind>(k), "x"));
        // The failure box keeps the whole text within 255 characters.
        EXPECT_LE(hint.size(), 90u) << hint;
    }
}

} // namespace
} // namespace orv
