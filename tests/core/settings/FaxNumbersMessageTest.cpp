/*
 * Checks the fax-number and message files. parseFaxNumbers turns comma text into numbers made of
 * digits and '+'. saveFaxNumbers and formatFaxNumbers write the list as one CRLF line, and
 * loadFaxNumbers reads it from a path, giving nullopt when no file exists. saveMessage writes text
 * with CRLF line ends and loadMessage reads it back with LF. Each test takes its paths from a
 * fresh ProgramDir and checks the raw bytes with p.read.
 */
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv {
namespace {

using namespace std::string_literals;
using test::ProgramDir;
using Numbers = std::vector<std::string>;

TEST(FaxNumbers, ReadingKeepsDigitsPlusAndCommas)
{
    struct Case {
        std::string file;
        Numbers expected;
    };
    // Only commas split entries. Blanks, dashes, letters, quotes and other bytes are dropped, and
    // a line break joins "01 23" and "45" into one number. Entries left empty vanish, and twelve
    // entries give ten.
    const Case cases[] = {
        {"0123 456,+33 1 23\r\n", {"0123456", "+33123"}},
        {"1,2,3,4,5,6,7,8,9,10,11,12\r\n", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"\r\n", {}},
        {"", {}},
        {"01 23\r\n45,67\r\n", {"012345", "67"}},
        {"\"0123\",\"+44 20\"\r\n", {"0123", "+4420"}},
        {"tel: 0123-456 (home)", {"0123456"}},
        {"abc,,def", {}},
        {"\0" "1\xFF" "2"s, {"12"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseFaxNumbers(c.file), c.expected) << c.file;
}

TEST(FaxNumbers, FileHoldsOneLineAndIsRewrittenWhole)
{
    ProgramDir p;
    const std::string path = p.path(SettingsFile::FaxNumbers);
    // nullopt means there is no file, unlike the empty list read back below from a file holding
    // just "\r\n".
    EXPECT_EQ(loadFaxNumbers(path), std::nullopt) << "no file: nothing to load";

    saveFaxNumbers(path, {"0123456", "+33123"});
    EXPECT_EQ(p.read(SettingsFile::FaxNumbers), "0123456,+33123\r\n");
    EXPECT_EQ(loadFaxNumbers(path), (Numbers{"0123456", "+33123"}));

    saveFaxNumbers(path, {});
    EXPECT_EQ(p.read(SettingsFile::FaxNumbers), "\r\n");
    EXPECT_EQ(loadFaxNumbers(path), Numbers{});

    // An entry that is not a filtered number is quoted as comma text does.
    EXPECT_EQ(formatFaxNumbers({"a b", "x,y", "say \"hi\"", "1"}), "\"a b\",\"x,y\",\"say \"\"hi\"\"\",1\r\n");
}

TEST(FaxNumbers, LoadSettingsKeepsTheFirstTen)
{
    ProgramDir p;
    p.write(SettingsFile::FaxNumbers, "1,2,3,4,5,6,7,8,9,10,11,12\r\n");
    EXPECT_EQ(p.load().faxNumbers, (Numbers{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
}

TEST(MessageFile, LinesEndInCrLfAndReadBack)
{
    struct Case {
        std::string text;
        std::string file;
    };
    // A lone LF becomes CRLF and an existing CRLF is not doubled. Every line, the last included,
    // gets CRLF; an empty text gives an empty file, and 8-bit bytes pass unchanged.
    const Case cases[] = {
        {"Alarm!", "Alarm!\r\n"},
        {"Line 1\nLine 2", "Line 1\r\nLine 2\r\n"},
        {"Line 1\r\nLine 2", "Line 1\r\nLine 2\r\n"},
        {"Ends with a break\n", "Ends with a break\r\n\r\n"},
        {"\n\nBlank lines", "\r\n\r\nBlank lines\r\n"},
        {"", ""},
        {"\xE9t\xE9 \xFF", "\xE9t\xE9 \xFF\r\n"},
    };
    for (const auto& c : cases) {
        ProgramDir p;
        const std::string path = p.path(SettingsFile::Message);
        saveMessage(path, c.text);
        EXPECT_EQ(p.read(SettingsFile::Message), c.file) << c.text;
        // The expected load is the text with each CRLF turned into LF by erasing its CR. Loading
        // drops the final line end that saving added, so "Ends with a break\n", saved as
        // "...\r\n\r\n", loads back as itself.
        std::string expected = c.text;
        for (auto at = expected.find("\r\n"); at != std::string::npos; at = expected.find("\r\n"))
            expected.erase(at, 1);
        EXPECT_EQ(loadMessage(path), expected) << c.text;
    }
}

TEST(MessageFile, AFileWrittenElsewhereLoads)
{
    ProgramDir p;
    const std::string path = p.path(SettingsFile::Message);
    EXPECT_EQ(loadMessage(path), std::nullopt);
    // A file with LF ends and no final break loads as it stands, both directly and through p.load.
    p.write(SettingsFile::Message, "unix\nline ends\nno final break");
    EXPECT_EQ(loadMessage(path), "unix\nline ends\nno final break");
    EXPECT_EQ(p.load().message, "unix\nline ends\nno final break");
}

} // namespace
} // namespace orv
