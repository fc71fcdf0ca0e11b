// How the alarm e-mail's pieces are written: header values, the date, the
// text's charset and transfer encoding, the EHLO name.

#include "core/net/MailText.h"
#include "core/net/NetError.h"
#include "core/net/SmtpClient.h"
#include "core/settings/PasswordCodec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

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
    };
    for (const auto& c : cases) {
        const TextEncoding e = chooseTextEncoding(c.text);
        EXPECT_EQ(e.charset, c.charset) << c.text.substr(0, 20);
        EXPECT_EQ(e.encoding, c.encoding) << c.text.substr(0, 20);
    }
}

TEST(MailText, EhloNamesTheHostNotTheSender)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"cam@home.test", "box.lan.example", "box.lan.example"}, // a qualified host name
        {"cam@home.test", "box", "home.test"},                   // else the sender's domain
        {"cam@home.test>", "", "home.test"},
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
