/*
 * Checks ProfileFile, which holds a profile file in memory. fromBytes parses 8-bit text or UTF-16
 * with a byte-order mark, and value finds a key's text in the first section of that name.
 * readString, readInteger and readBool add defaults on top of value. writeString, writeInteger and
 * writeBool change the line that value would find, or append a key or section, and bytes() gives
 * the file back with CRLF line ends in its own encoding. Most write tests parse the result again
 * to show that reading and writing pick the same line.
 */
#include "core/settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace orv {
namespace {

using namespace std::string_literals;

// One parameterized read case; expected is nullopt where the key must count as missing.
struct ReadCase {
    const char* name;
    std::string bytes;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

// gtest calls this to print a parameter in failure messages, so a case shows its name instead of
// its raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ProfileFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileFileRead, FindsTheValueLikeTheWindowsProfileFunctions)
{
    const auto& c = GetParam();
    EXPECT_EQ(ProfileFile::fromBytes(c.bytes).value(c.section, c.key), c.expected);
}

// 2000 bytes, longer than the 1023-byte limit that reading cuts values to.
const std::string k2000(2000, 'x');

// Rules these cases fix: names ignore case and surrounding blanks, vertical tab included; one
// layer of matching single or double quotes is removed and unmatched quotes stay; only the first
// section of a name is read, even without the key; a key line lacking '=' reads as missing and
// hides later lines; CR, LF, CRLF, CR CR LF and LF CR all end lines; a NUL ends a name or value;
// values are cut to 1023 bytes after quote removal; a UTF-8 byte-order mark is skipped; an
// unclosed header still opens its section.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileFileRead,
    ::testing::Values(
        ReadCase{"Plain", "[Setup]\r\nKey=v\r\n", "Setup", "Key", "v"},
        ReadCase{"NamesIgnoreCase", "[sETUp]\r\nkEY=v\r\n", "Setup", "Key", "v"},
        ReadCase{"BlanksAroundNamesAndValues", "  [ Setup ]  \n \tKey \t=  v  w \t\n", "Setup", "Key", "v  w"},
        ReadCase{"QuotedValue", "[Setup]\nKey=\"  v \"\n", "Setup", "Key", "  v "},
        ReadCase{"QuotesNotMatching", "[Setup]\nKey=\"v\n", "Setup", "Key", "\"v"},
        ReadCase{"LoneQuote", "[Setup]\nKey=\"\n", "Setup", "Key", "\""},
        ReadCase{"EmptyQuotes", "[Setup]\nKey=\"\"\n", "Setup", "Key", ""},
        ReadCase{"PresentButEmpty", "[Setup]\nKey=\n", "Setup", "Key", ""},
        ReadCase{"EqualsInValue", "[Setup]\nKey=a=b\n", "Setup", "Key", "a=b"},
        ReadCase{"BlankInName", "[Setup]\nMy Key=1\n", "Setup", "My Key", "1"},
        ReadCase{"Missing", "[Setup]\nOther=1\n", "Setup", "Key", std::nullopt},
        ReadCase{"MissingFile", "", "Setup", "Key", std::nullopt},
        ReadCase{"OtherSection", "[Other]\nKey=1\n[Setup]\n", "Setup", "Key", std::nullopt},
        ReadCase{"BeforeAnySection", "Key=1\n[Setup]\n", "Setup", "Key", std::nullopt},
        ReadCase{"CommentIgnored", "[Setup]\n;Key=1\n  ; Key=2\nKey=3\n", "Setup", "Key", "3"},
        ReadCase{"LineWithoutEqualsIsMissingAndHidesALaterLine", "[Setup]\nKey\nKey=4\n", "Setup", "Key",
                 std::nullopt},
        ReadCase{"LineWithoutEqualsTrimmed", "[Setup]\n \tkey \v\nKey=1\n", "Setup", "Key", std::nullopt},
        ReadCase{"FirstKeyWins", "[Setup]\nKey=1\nKEY=2\n", "Setup", "Key", "1"},
        ReadCase{"ASecondSectionIsNotRead", "[Setup]\nA=0\n[Other]\nKey=9\n[setup]\nKey=2\n[Setup]\nKey=3\n",
                 "Setup", "Key", std::nullopt},
        ReadCase{"AnEmptyFirstSectionHidesTheSecond", "[Setup]\n[Setup]\nKey=2\n", "Setup", "Key", std::nullopt},
        ReadCase{"CrLf", "[Setup]\r\nA=1\r\nKey=v\r\n", "Setup", "Key", "v"},
        ReadCase{"Lf", "[Setup]\nA=1\nKey=v\n", "Setup", "Key", "v"},
        ReadCase{"CrAlone", "[Setup]\rA=1\rKey=v\r", "Setup", "Key", "v"},
        ReadCase{"CrCrLf", "[Setup]\r\r\nA=1\r\r\nKey=v\r\r\n", "Setup", "Key", "v"},
        ReadCase{"LfCr", "[Setup]\n\rKey=v\n\r", "Setup", "Key", "v"},
        ReadCase{"CrEndsTheValue", "[Setup]\r\nKey=v\rw=x\r\n", "Setup", "Key", "v"},
        ReadCase{"Bom", "\xEF\xBB\xBF[Setup]\r\nKey=v\r\n", "Setup", "Key", "v"},
        ReadCase{"NoFinalNewline", "[Setup]\r\nKey=v", "Setup", "Key", "v"},
        ReadCase{"BytesKeptUpToANul", "[Setup]\nKey=\xE9t\xE9\0\xFF\n"s, "Setup", "Key", "\xE9t\xE9"},
        ReadCase{"QuotesBeforeANul", "[Setup]\nKey=\"v\"\0\"\n"s, "Setup", "Key", "v"},
        ReadCase{"BlankBeforeANulStays", "[Setup]\nKey= v \0w\n"s, "Setup", "Key", "v "},
        ReadCase{"NulInAName", "[Setup]\nKey\0junk=v\n"s, "Setup", "Key", "v"},
        ReadCase{"VerticalTabIsABlank", "\v[Setup]\v\n\v Key\v=\v v\v\n", "Setup", "Key", "v"},
        ReadCase{"SingleQuotes", "[Setup]\nKey='  v '\n", "Setup", "Key", "  v "},
        ReadCase{"EmptySingleQuotes", "[Setup]\nKey=''\n", "Setup", "Key", ""},
        ReadCase{"LoneSingleQuote", "[Setup]\nKey='\n", "Setup", "Key", "'"},
        ReadCase{"DifferentQuotesStay", "[Setup]\nKey='v\"\n", "Setup", "Key", "'v\""},
        ReadCase{"OneLayerOfQuotes", "[Setup]\nKey=\"'v'\"\n", "Setup", "Key", "'v'"},
        ReadCase{"CutAt1023", "[Setup]\nKey=" + k2000 + "\n", "Setup", "Key", std::string(1023, 'x')},
        ReadCase{"CutAfterQuotes", "[Setup]\nKey=\"" + k2000 + "\"\n", "Setup", "Key", std::string(1023, 'x')},
        ReadCase{"UnclosedSectionHeader", "[Setup\nKey=v\n", "Setup", "Key", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileFile, ReadStringGivesTheDefaultOnlyForAMissingKey)
{
    // A key line without "=" counts as missing, as for the Windows profile
    // functions: the modem keeps its default init string, not an empty one.
    const auto f = ProfileFile::fromBytes("[Setup]\nEmpty=\nInit\nInit=ATZ\n");
    // An empty value is still a value. Only a missing key and a key line without '=' give the
    // default, for strings and integers alike.
    EXPECT_EQ(f.readString("Setup", "Empty", "def"), "");
    EXPECT_EQ(f.readString("Setup", "Missing", "def"), "def");
    EXPECT_EQ(f.readString("Setup", "Init", "&E1Q0V1S0=0"), "&E1Q0V1S0=0");
    EXPECT_EQ(f.readInteger("Setup", "Init", 7), 7);
}

// Writing to a key line that has no '=' replaces that line, trimmed, with Key=value and leaves the
// later Init=old as it was. Since reading stops at the first line, value then returns the new
// text, even when it is empty.
TEST(ProfileFile, WritingAKeyWithoutEqualsGivesItTheValueOnItsOwnLine)
{
    for (const std::string value : {"", "ATZ"}) {
        auto f = ProfileFile::fromBytes("[Setup]\r\n Init \r\nInit=old\r\n");
        f.writeString("Setup", "Init", value);
        EXPECT_EQ(f.bytes(), "[Setup]\r\nInit=" + value + "\r\nInit=old\r\n");
        EXPECT_EQ(f.value("Setup", "Init"), value);
    }
}

struct NumberCase {
    const char* text;
    std::optional<int> expected; // nothing: the default
};

TEST(ProfileFile, ReadsIntegersInDecimalOrHexadecimal)
{
    // Accepted are decimal with an optional sign, or 0x/0X hexadecimal with an optional minus,
    // once blanks and quotes are stripped; any other character makes the whole text invalid.
    // Decimal must fit an int, so 2147483648 fails. Hexadecimal takes any 32-bit pattern:
    // 0xFFFFFFFF reads as -1 and 0x1FFFFFFFF fails.
    const NumberCase cases[] = {
        {"80", 80},           {"0x50", 80},     {"0X50", 80},          {"0xff", 255},
        {"abc", {}},          {"12ab", {}},     {"", {}},              {"0x", {}},
        {"0xg", {}},          {"1.5", {}},      {"4 2", {}},           {"-5", -5},
        {"+5", 5},            {"-", {}},        {"007", 7},            {"\"12\"", 12},
        {"  42  ", 42},       {"2147483647", INT_MAX}, {"2147483648", {}}, {"-2147483648", INT_MIN},
        {"99999999999999999999", {}}, {"0xFFFFFFFF", -1}, {"0x1FFFFFFFF", {}}, {"-0x80000000", INT_MIN},
        {"-0x50", -80},
    };
    for (const auto& c : cases) {
        const auto f = ProfileFile::fromBytes(std::string("[Setup]\nN=") + c.text + "\n");
        // -777 is a default that no case expects, so a fallback cannot pass for a parsed value.
        // parseProfileInteger on the raw value must agree with readInteger.
        EXPECT_EQ(f.readInteger("Setup", "N", -777), c.expected.value_or(-777)) << "stored: " << c.text;
        EXPECT_EQ(parseProfileInteger(f.value("Setup", "N").value()), c.expected) << "stored: " << c.text;
    }
    // A default-constructed ProfileFile has no sections, so any read gives the default.
    EXPECT_EQ(ProfileFile().readInteger("Setup", "N", 85), 85);
}

TEST(ProfileFile, ReadsBooleansAsIntegersAndWritesThemAsOneOrZero)
{
    struct Case {
        const char* text;
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    };
    // A boolean reads through the integer rules: nonzero is true and zero is false. Text that is
    // not an integer, such as "true" or "1x", gives the default.
    const Case cases[] = {
        {"1", true, true},    {"0", false, false},  {"2", true, true},     {"-1", true, true},
        {"0x0", false, false}, {"0x10", true, true}, {"abc", false, true},  {"", false, true},
        {"true", false, true}, {"1x", false, true},
    };
    for (const auto& c : cases) {
        const auto f = ProfileFile::fromBytes(std::string("[Setup]\nB=") + c.text + "\n");
        EXPECT_EQ(f.readBool("Setup", "B", false), c.whenDefaultFalse) << "stored: " << c.text;
        EXPECT_EQ(f.readBool("Setup", "B", true), c.whenDefaultTrue) << "stored: " << c.text;
    }

    auto f = ProfileFile::fromBytes("[Setup]\r\nB=2\r\n");
    // "2" reads as true, and writing it back stores "1".
    f.writeBool("Setup", "B", f.readBool("Setup", "B", false));
    EXPECT_EQ(f.bytes(), "[Setup]\r\nB=1\r\n");
    f.writeBool("Setup", "B", false);
    EXPECT_EQ(f.bytes(), "[Setup]\r\nB=0\r\n");
}

TEST(ProfileFile, WritingKeepsEveryOtherLineSectionAndComment)
{
    auto f = ProfileFile::fromBytes("\xEF\xBB\xBF; written by hand\n"
                                    "[Other]\n"
                                    "Sensibility=1\n"
                                    "\n"
                                    "[setup]\n"
                                    "  sensibility = 50 \n"
                                    "Unknown=keep me\n"
                                    "  ; a comment inside\n"
                                    "no equals sign here\n"
                                    "\n"
                                    "[Tail]\n"
                                    "X=1");
    // Traced result: the BOM, comments, blank lines and unknown keys stay, and the section matches
    // [setup] without changing its spelling. The rewritten line becomes sensibility=80, its blanks
    // gone and its key spelling kept. The new Prefix goes after the section's last non-blank line,
    // before the blank line ahead of [Tail], and [New] is appended at the end. Every line ends in
    // CRLF, including the formerly missing final one, and the second Prefix write updates the line
    // the first one added.
    f.writeInteger("Setup", "Sensibility", 80);
    f.writeString("Setup", "Prefix", "ABC");
    f.writeBool("New", "Flag", true);
    f.writeString("Setup", "Prefix", "XYZ");

    EXPECT_EQ(f.bytes(), "\xEF\xBB\xBF; written by hand\r\n"
                         "[Other]\r\n"
                         "Sensibility=1\r\n"
                         "\r\n"
                         "[setup]\r\n"
                         "sensibility=80\r\n"
                         "Unknown=keep me\r\n"
                         "  ; a comment inside\r\n"
                         "no equals sign here\r\n"
                         "Prefix=XYZ\r\n"
                         "\r\n"
                         "[Tail]\r\n"
                         "X=1\r\n"
                         "[New]\r\n"
                         "Flag=1\r\n");
    EXPECT_EQ(f.readInteger("Other", "Sensibility", 0), 1);
    EXPECT_EQ(f.readInteger("Setup", "Sensibility", 0), 80);
}

TEST(ProfileFile, WritingChangesTheKeyThatReadingFinds)
{
    struct Case {
        const char* name;
        const char* before;
        const char* after; // once Key is written as "new"
    };
    const Case cases[] = {
        // Duplicated key: reading takes the first, so writing must too.
        {"duplicated key", "[Setup]\nA=1\nKey=first\nKey=second\n",
         "[Setup]\r\nA=1\r\nKey=new\r\nKey=second\r\n"},
        // A second section of the name is never read: the key goes into
        // the first one, and the second stays as it was.
        {"second section", "[Setup]\nA=1\n\n[Other]\nB=2\n[setup]\nKey=old\n",
         "[Setup]\r\nA=1\r\nKey=new\r\n\r\n[Other]\r\nB=2\r\n[setup]\r\nKey=old\r\n"},
        // A file with CR line ends: the key is found, not added a second time.
        {"CR line ends", "[Setup]\rHost=a\rKey=old\rPort=25", "[Setup]\r\nHost=a\r\nKey=new\r\nPort=25\r\n"},
        {"CR CR LF line ends", "[Setup]\r\r\nKey=old\r\r\n", "[Setup]\r\nKey=new\r\n"},
        {"key line without equals sign", "[Setup]\n Key \nKey=later\n", "[Setup]\r\nKey=new\r\nKey=later\r\n"},
    };
    // Reparsing the written bytes must give "new", so the writer picks the very line the reader
    // finds.
    for (const auto& c : cases) {
        auto f = ProfileFile::fromBytes(c.before);
        f.writeString("Setup", "Key", "new");
        EXPECT_EQ(f.bytes(), c.after) << c.name;
        EXPECT_EQ(ProfileFile::fromBytes(f.bytes()).value("Setup", "Key"), "new") << c.name;
    }
}

TEST(ProfileFile, WritingTheValueAKeyHoldsKeepsItsLineByteForByte)
{
    const std::string before = "[Setup]\r\n  Subject = \"Caf\xE9\"  \r\nNum=0x05\r\nLong=" + std::string(1500, 'l') +
                               "\r\nNul=v\0junk\r\n"s;
    // A line is left untouched when the value it already reads as equals the new text. That holds
    // for the quoted Subject, for the 1500-byte Long line read as its first 1023 bytes, and for
    // the Nul line read as "v"; only Num changes.
    auto f = ProfileFile::fromBytes(before);
    f.writeString("Setup", "Subject", "Caf\xE9");
    f.writeInteger("Setup", "Num", 5); // "0x05" reads as 5 but is not the text "5"
    f.writeString("Setup", "Long", std::string(1023, 'l'));
    f.writeString("Setup", "Nul", "v");
    EXPECT_EQ(f.bytes(), "[Setup]\r\n  Subject = \"Caf\xE9\"  \r\nNum=5\r\nLong=" + std::string(1500, 'l') +
                             "\r\nNul=v\0junk\r\n"s);
}

// With no file, writing creates the Setup section and adds keys in the order written.
TEST(ProfileFile, WritingCreatesTheSectionAndTheFile)
{
    ProfileFile f;
    f.writeString("Setup", "Host", "mail.example.com");
    f.writeInteger("Setup", "Num", -3);
    EXPECT_EQ(f.bytes(), "[Setup]\r\nHost=mail.example.com\r\nNum=-3\r\n");
}

TEST(ProfileFile, WrittenStringsReadBackUnchanged)
{
    // Some values would be altered by reading: leading or trailing blanks, vertical tabs, quote
    // pairs. They must still come back exactly, so the writer must store them in a form that
    // survives trimming and quote removal. The second round goes through rewriting an existing
    // line rather than appending one.
    const std::string values[] = {
        "plain", "", " leading blank", "trailing blank ", "\ttab", "\vvertical tab", "\"quoted\"", "\"", "'single'",
        "'", "''", "\"'", "'\"", "'a\"", "\"a'", "a \"b\" c", "a=b;c", "[Setup]", "\xE9t\xE9",
        std::string(1023, 'z'), "   ", "\v",
    };
    for (const auto& v : values) {
        ProfileFile f;
        f.writeString("Setup", "Key", v);
        EXPECT_EQ(ProfileFile::fromBytes(f.bytes()).value("Setup", "Key"), v) << "value: [" << v << "]";
        f.writeString("Setup", "Key", "other");
        f.writeString("Setup", "Key", v);
        EXPECT_EQ(ProfileFile::fromBytes(f.bytes()).value("Setup", "Key"), v) << "rewritten value: [" << v << "]";
    }
}

TEST(ProfileFile, AValueCannotAddLinesToTheFile)
{
    ProfileFile f;
    // CR, LF and NUL each become a space. "alarm\r\n[Setup]" reads back as "alarm  [Setup]" with
    // two spaces, and none of the embedded keys exists.
    f.writeString("Setup", "Subject", "alarm\r\n[Setup]\r\nPassword=stolen\nX=1\rY=2\0Z=3"s);
    const auto back = ProfileFile::fromBytes(f.bytes());
    EXPECT_EQ(back.value("Setup", "Subject"), "alarm  [Setup]  Password=stolen X=1 Y=2 Z=3");
    for (const char* key : {"Password", "X", "Y", "Z"})
        EXPECT_EQ(back.value("Setup", key), std::nullopt) << key;
}

// "Unicode" saves of Windows editors: UTF-16 with a byte-order mark.
std::string utf16(std::u16string_view text, bool bigEndian)
{
    // The byte-order mark is FE FF for big endian and FF FE for little endian.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        // Each 16-bit unit is split into its high and low byte and written in the chosen order, so
        // surrogates are copied unit by unit, paired or not.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

TEST(ProfileFile, Utf16FilesReadAsTextAndAreWrittenBackInTheirEncoding)
{
    // An accent, the euro sign, a character outside the basic plane and an
    // unpaired surrogate (kept as it is, so nothing is lost).
    const std::u16string text = u"; notes \xD83D\r\n[Setup]\r\nSubject = Caf\u00E9 \u20AC \U0001F4F7\r\nPort=25\r\n";
    // Values read as UTF-8, so Subject comes back as UTF-8 bytes. Writing back unchanged values
    // must reproduce the file byte for byte. A changed value or a new key is written in UTF-16
    // under the same line rules as 8-bit files.
    for (const bool bigEndian : {false, true}) {
        const std::string original = utf16(text, bigEndian);
        auto f = ProfileFile::fromBytes(original);
        EXPECT_EQ(f.encoding(), bigEndian ? ProfileFile::Encoding::Utf16Be : ProfileFile::Encoding::Utf16Le);
        EXPECT_EQ(f.value("Setup", "Subject"), "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7") << bigEndian;
        EXPECT_EQ(f.readInteger("Setup", "Port", 0), 25);
        f.writeString("Setup", "Subject", *f.value("Setup", "Subject"));
        f.writeInteger("Setup", "Port", 25);
        EXPECT_EQ(f.bytes(), original) << "unchanged values, same bytes; big endian: " << bigEndian;

        f.writeString("Setup", "Subject", "\xC3\xA9t\xC3\xA9");
        f.writeString("Setup", "Host", "mail");
        EXPECT_EQ(f.bytes(), utf16(u"; notes \xD83D\r\n[Setup]\r\nSubject=\u00E9t\u00E9\r\nPort=25\r\nHost=mail\r\n",
                                   bigEndian));
    }
    // A cut-off last byte stays where it was.
    const std::string odd = utf16(u"[Setup]\r\nA=1\r\n", false) + "\x41";
    // bytes() keeps the trailing odd byte, and that byte does not stop the key before it from
    // being read.
    EXPECT_EQ(ProfileFile::fromBytes(odd).bytes(), odd);
    EXPECT_EQ(ProfileFile::fromBytes(odd).value("Setup", "A"), "1");
}

} // namespace
} // namespace orv
