/*
 * Checks how passwords are stored. EncodePassword scrambles the bytes with a keystream set by a
 * ScrambleKey seed and multiplier, then Base64-encodes the result; DecodePassword undoes both.
 * Fixed stored forms guard against any change to the scramble, round trips cover extreme keys and
 * every byte value, and invalid Base64 is rejected. The key comes from the main ini file through
 * loadScrambleKey, and save stores the FTP, SOCKS and proxy passwords with it.
 */
#include "SettingsTestSupport.h"
#include "core/settings/PasswordCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace orv {
namespace {

using namespace std::string_literals;
using test::ProgramDir;

// A default-constructed key; the cases below show it is what loadScrambleKey gives when the ini
// file has no usable key.
const ScrambleKey kDefault;

// Base64 of n bytes takes 4 × ceil(n / 3) characters. One byte gives four characters ending in
// "==", two give four with one "=", and three give none, which also shows the scramble keeps the
// length.
TEST(PasswordCodec, StoredLengthFollowsBase64Padding)
{
    EXPECT_EQ(EncodePassword("", kDefault), "");
    const auto one = EncodePassword("a", kDefault);
    EXPECT_EQ(one.size(), 4u);
    EXPECT_EQ(one.substr(2), "==");
    const auto two = EncodePassword("ab", kDefault);
    EXPECT_EQ(two.size(), 4u);
    EXPECT_EQ(two[3], '=');
    EXPECT_NE(two[2], '=');
    EXPECT_EQ(EncodePassword("abc", kDefault).find('='), std::string::npos);
}

// Values worked out by hand from the generator's definition, so that a
// change in the scramble (which would lock the scanner out) shows here.
TEST(PasswordCodec, MatchesKnownStoredForms)
{
    struct Case {
        ScrambleKey key;
        std::string password;
        const char* stored;
    };
    const ScrambleKey other{0x12345678, 69069};
    const Case cases[] = {
        {kDefault, "a", "xA=="},
        {kDefault, "ab", "xI0="},
        {kDefault, "secret", "1orUkJGe"},
        {kDefault, "p\xC3\xA4ss", "1SwTkYc="},
        {ScrambleKey{1, ScrambleKey::DefaultMultiplier}, "secret", "94v60LDc"},
        {other, "secret", "upSG5c7H"},
        {other, "ab", "qJM="},
    };
    // Each stored form must come out of encoding and decode back to the password. "secret" gets
    // three different forms under three keys, so both seed and multiplier change the result.
    for (const auto& c : cases) {
        EXPECT_EQ(EncodePassword(c.password, c.key), c.stored) << c.password;
        EXPECT_EQ(DecodePassword(c.stored, c.key), c.password) << c.stored;
    }
}

TEST(PasswordCodec, DecodingTheEncodingGivesThePasswordBack)
{
    // The keys include {0, 1} and all-ones values. The passwords include an empty one, one with an
    // embedded NUL ("\0x"s), every byte from 1 to 255 and 1023 bytes, and lengths 0 to 4 cover all
    // padding cases.
    const ScrambleKey keys[] = {kDefault, {0, 1}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x12345678, 69069}};
    std::string all8bit;
    for (int c = 1; c < 256; ++c)
        all8bit += static_cast<char>(c);
    const std::string passwords[] = {"", "a", "ab", "abc", "abcd", "p\xC3\xA4ss w\xF6rd", "\xFF\x80\x7F", "\0x"s,
                                     all8bit, std::string(1023, 'p')};
    for (const auto& key : keys)
        for (const auto& p : passwords) {
            const std::string stored = EncodePassword(p, key);
            // The stored form keeps to the Base64 alphabet and '=', with no blank, quote or line
            // end that a profile line would alter.
            EXPECT_EQ(stored.find_first_not_of(
                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
                      std::string::npos);
            EXPECT_EQ(DecodePassword(stored, key), p);
        }
}

TEST(PasswordCodec, ScrambleKeepsTheLengthAndSetsTheTopBitOfEveryKeystreamByte)
{
    // With all-zero text the output is the keystream itself, so each of its 300 bytes must have
    // the top bit set. Scrambling again gives the text back, so one function serves both ways.
    const std::string text(300, '\0');
    const std::string scrambled = PasswordScramble(text, kDefault);
    ASSERT_EQ(scrambled.size(), text.size());
    for (char c : scrambled)
        EXPECT_TRUE(static_cast<unsigned char>(c) & 0x80);
    EXPECT_EQ(PasswordScramble(scrambled, kDefault), text);
    // Restarted on every call: the same text gives the same result.
    EXPECT_EQ(PasswordScramble(text, kDefault), scrambled);
}

TEST(PasswordCodec, Base64)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64Encode(bytes), text);
        EXPECT_EQ(Base64Decode(text), bytes);
    }
    // Rejected inputs are padding too short or too long, data after padding, bytes outside the
    // alphabet, a line break, padding first, and two padded groups joined. DecodePassword turns
    // any such failure into an empty password.
    for (const char* bad : {"Zg=", "Z===", "Zg=a", "@@@@", "Zm9v\n", "=Zm9", "Zg==Zg=="})
        EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
    EXPECT_EQ(DecodePassword("not base64!", kDefault), "");
}

TEST(PasswordCodec, TheScrambleKeyComesFromTheMainIniFile)
{
    struct Case {
        std::string ini;
        ScrambleKey expected;
    };
    // The key is read from the Setup section, with names ignoring case. The seed may be
    // hexadecimal and may reach 4294967295, which readInteger would refuse. A missing multiplier
    // keeps the default. A value that is not a number, is negative, exceeds 32 bits or is empty
    // leaves that part at its default.
    const Case cases[] = {
        {"", kDefault},
        {"[Setup]\r\nScrambleSeed=0x12345678\r\nScrambleMultiplier=69069\r\n", {0x12345678, 69069}},
        {"[setup]\r\nscrambleseed=4294967295\r\n", {0xFFFFFFFF, ScrambleKey::DefaultMultiplier}},
        {"[Setup]\r\nScrambleSeed=abc\r\nScrambleMultiplier=0x1FFFFFFFF\r\n", kDefault},
        {"[Setup]\r\nScrambleSeed=-1\r\nScrambleMultiplier=\r\n", kDefault},
        {"[Other]\r\nScrambleSeed=5\r\n", kDefault},
    };
    for (const auto& c : cases) {
        ProgramDir p;
        // An empty case writes no file, so that row checks a missing ini file.
        if (!c.ini.empty())
            p.write(SettingsFile::Ini, c.ini);
        const ScrambleKey key = loadScrambleKey(p.files);
        EXPECT_EQ(key.seed, c.expected.seed) << c.ini;
        EXPECT_EQ(key.multiplier, c.expected.multiplier) << c.ini;
    }
}

TEST(PasswordCodec, SettingsStoreThePasswordsWithTheInstallationsKey)
{
    ProgramDir p;
    p.write(SettingsFile::Ini, "[Setup]\r\nScrambleSeed=7\r\nScrambleMultiplier=69069\r\nLockFTP=1\r\n");
    const ScrambleKey key = loadScrambleKey(p.files);
    AllSettings all = p.load();
    all.ftp.password = "ftp secret";
    all.net.socksPassword = "socks secret";
    all.ver.proxyPassword = "http secret";
    all.save(p.files, key, false);

    // For each password, the clear text must not appear in the file. The stored value must match
    // the installation's key and differ from the default key's form, which shows that save uses
    // the key it is given.
    for (const auto& [file, name, clear] : {std::tuple{SettingsFile::Ftp, "Password", "ftp secret"},
                                            std::tuple{SettingsFile::Net, "SocksPassword", "socks secret"},
                                            std::tuple{SettingsFile::Ver, "ProxyPassword", "http secret"}}) {
        const std::string bytes = p.read(file);
        EXPECT_EQ(bytes.find(clear), std::string::npos) << name << " stored in clear";
        const auto stored = ProfileFile::fromBytes(bytes).value("Setup", name);
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, EncodePassword(clear, key));
        EXPECT_NE(*stored, EncodePassword(clear, kDefault));
    }
    const AllSettings back = p.load();
    EXPECT_EQ(back.ftp.password, "ftp secret");
    EXPECT_EQ(back.net.socksPassword, "socks secret");
    EXPECT_EQ(back.ver.proxyPassword, "http secret");
    // The key is the installation's: the program never writes it.
    MainIni::load(p.files).saveLocks(p.files);
    const auto ini = ProfileFile::load(p.path(SettingsFile::Ini));
    EXPECT_EQ(ini.value("Setup", "ScrambleSeed"), "7");
    EXPECT_EQ(ini.value("Setup", "ScrambleMultiplier"), "69069");
}

} // namespace
} // namespace orv
