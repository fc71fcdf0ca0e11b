#include "core/settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

namespace orv {
namespace {

using namespace std::string_literals;

struct ReadCase {
    const char* name;
    std::string bytes;
    const char* section;
    const char* key;
    std::optional<std::string> expected;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ProfileFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileFileRead, FindsTheValueLikeTheWindowsProfileFunctions)
{
    const auto& c = GetParam();
    EXPECT_EQ(ProfileFile::fromBytes(c.bytes).value(c.section, c.key), c.expected);
}

const std::string k2000(2000, 'x');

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
        ReadCase{"LineWithoutEqualsIgnored", "[Setup]\nKey\nKey=4\n", "Setup", "Key", "4"},
        ReadCase{"FirstKeyWins", "[Setup]\nKey=1\nKEY=2\n", "Setup", "Key", "1"},
        ReadCase{"FirstKeyWinsOverSections", "[Setup]\nA=0\n[Other]\nKey=9\n[setup]\nKey=2\n[Setup]\nKey=3\n",
                 "Setup", "Key", "2"},
        ReadCase{"CrLf", "[Setup]\r\nA=1\r\nKey=v\r\n", "Setup", "Key", "v"},
        ReadCase{"Lf", "[Setup]\nA=1\nKey=v\n", "Setup", "Key", "v"},
        ReadCase{"Bom", "\xEF\xBB\xBF[Setup]\r\nKey=v\r\n", "Setup", "Key", "v"},
        ReadCase{"NoFinalNewline", "[Setup]\r\nKey=v", "Setup", "Key", "v"},
        ReadCase{"BytesKept", "[Setup]\nKey=\xE9t\xE9\0\xFF\n"s, "Setup", "Key", "\xE9t\xE9\0\xFF"s},
        ReadCase{"CutAt1023", "[Setup]\nKey=" + k2000 + "\n", "Setup", "Key", std::string(1023, 'x')},
        ReadCase{"CutAfterQuotes", "[Setup]\nKey=\"" + k2000 + "\"\n", "Setup", "Key", std::string(1023, 'x')},
        ReadCase{"UnclosedSectionHeader", "[Setup\nKey=v\n", "Setup", "Key", "v"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileFile, ReadStringGivesTheDefaultOnlyForAMissingKey)
{
    const auto f = ProfileFile::fromBytes("[Setup]\nEmpty=\n");
    EXPECT_EQ(f.readString("Setup", "Empty", "def"), "");
    EXPECT_EQ(f.readString("Setup", "Missing", "def"), "def");
}

struct NumberCase {
    const char* text;
    std::optional<int> expected; // nothing: the default
};

TEST(ProfileFile, ReadsIntegersInDecimalOrHexadecimal)
{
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
        EXPECT_EQ(f.readInteger("Setup", "N", -777), c.expected.value_or(-777)) << "stored: " << c.text;
        EXPECT_EQ(parseProfileInteger(f.value("Setup", "N").value()), c.expected) << "stored: " << c.text;
    }
    EXPECT_EQ(ProfileFile().readInteger("Setup", "N", 85), 85);
}

TEST(ProfileFile, ReadsBooleansAsIntegersAndWritesThemAsOneOrZero)
{
    struct Case {
        const char* text;
        bool whenDefaultFalse;
        bool whenDefaultTrue;
    };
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
    // Duplicated key and section: reading takes the first, so writing must too.
    auto f = ProfileFile::fromBytes("[Setup]\nA=1\nKey=first\nKey=second\n[Setup]\nKey=third\n");
    f.writeString("Setup", "Key", "new");
    EXPECT_EQ(f.bytes(), "[Setup]\r\nA=1\r\nKey=new\r\nKey=second\r\n[Setup]\r\nKey=third\r\n");
    EXPECT_EQ(f.value("Setup", "Key"), "new");
}

TEST(ProfileFile, WritingCreatesTheSectionAndTheFile)
{
    ProfileFile f;
    f.writeString("Setup", "Host", "mail.example.com");
    f.writeInteger("Setup", "Num", -3);
    EXPECT_EQ(f.bytes(), "[Setup]\r\nHost=mail.example.com\r\nNum=-3\r\n");
}

TEST(ProfileFile, WrittenStringsReadBackUnchanged)
{
    const std::string values[] = {
        "plain", "", " leading blank", "trailing blank ", "\ttab", "\"quoted\"", "\"", "a \"b\" c",
        "a=b;c", "[Setup]", "\xE9t\xE9", std::string(1023, 'z'), "   ",
    };
    for (const auto& v : values) {
        ProfileFile f;
        f.writeString("Setup", "Key", v);
        EXPECT_EQ(ProfileFile::fromBytes(f.bytes()).value("Setup", "Key"), v) << "value: [" << v << "]";
    }
}

TEST(ProfileFile, AValueCannotAddLinesToTheFile)
{
    ProfileFile f;
    f.writeString("Setup", "Subject", "alarm\r\n[Setup]\r\nPassword=stolen\nX=1");
    const auto back = ProfileFile::fromBytes(f.bytes());
    EXPECT_EQ(back.value("Setup", "Subject"), "alarm  [Setup]  Password=stolen X=1");
    EXPECT_EQ(back.value("Setup", "Password"), std::nullopt);
    EXPECT_EQ(back.value("Setup", "X"), std::nullopt);
}

} // namespace
} // namespace orv
