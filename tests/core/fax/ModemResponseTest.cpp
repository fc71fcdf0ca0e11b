/*
 * Checks the parsers for class 2 fax modem responses. responseField takes one comma-separated
 * field after the colon. fieldNumber turns digits into a capped number. offersClass looks for a
 * whole class in a class list. hangupDigits and hangupText read and name +FHNG codes, and
 * printableText and textAfter trim response lines.
 */
#include "core/fax/HangupCodes.h"
#include "core/fax/ModemResponse.h"

#include <gtest/gtest.h>

namespace orv {
namespace {

TEST(ModemResponse, FieldReaderTakesTheDigitsOfOneField)
{
    struct Case {
        const char* response;
        int k;
        const char* field;
    };
    // Fields count from 1 after the colon. A field past the end, index 0, an empty response or an
    // empty field gives an empty string, and spaces around a field are dropped, so " 5 " gives
    // "5".
    const Case cases[] = {
        {"+FPTS:1", 1, "1"},          {"+FPTS:1,0,0,0", 1, "1"},      {"+FDCS:0,3,0,2,0,0,0,4", 8, "4"},
        {"+FDCS:0,3,0,2,0,0,0,4", 2, "3"}, {"+FDCS:0,3,0,2", 8, ""},   {"+FDCS:1, 5 ,x", 2, "5"},
        {"", 1, ""},                  {"+FPTS:", 1, ""},              {"a,b", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(responseField(c.response, c.k), c.field) << c.response << " #" << c.k;
    EXPECT_EQ(fieldNumber("007"), 7);
    EXPECT_EQ(fieldNumber(""), std::nullopt);
    // A digit string too long for an int comes back clamped to 1,000,000,000 instead of
    // overflowing.
    EXPECT_EQ(fieldNumber("99999999999999999999"), 1'000'000'000);
}

TEST(ModemResponse, ClassCheckWantsTheWholeClass)
{
    EXPECT_TRUE(offersClass("0,1,2", "2"));
    EXPECT_TRUE(offersClass("0,1,2,2.0", "2"));
    // A list in parentheses counts the same as a bare list.
    EXPECT_TRUE(offersClass("(0,1,2)", "2"));
    EXPECT_FALSE(offersClass("0,1", "2"));
    EXPECT_FALSE(offersClass("ERROR", "2"));
    EXPECT_FALSE(offersClass("", "2"));
    // A class 2.0 modem speaks another dialogue.
    EXPECT_FALSE(offersClass("0,1,2.0", "2"));
}

TEST(ModemResponse, HangupReportsAndTheirTexts)
{
    // A line that is not a +FHNG report gives nullopt. A report with no digits, or with a
    // non-digit first, gives an empty string. A leading space and a trailing CR are skipped.
    EXPECT_EQ(hangupDigits("+FHNG:0\r"), "0");
    EXPECT_EQ(hangupDigits("+FHNG: 11"), "11");
    EXPECT_EQ(hangupDigits("+FHNG:"), "");
    EXPECT_EQ(hangupDigits("+FHNG:x1"), "");
    EXPECT_EQ(hangupDigits("OK"), std::nullopt);

    EXPECT_EQ(hangupText(0), "Normal and proper end of connection");
    EXPECT_EQ(hangupText(11), "No Answer (T.30 T1 timeout)");
    EXPECT_EQ(hangupText(26), "DIS/DTC received 3 times; DCS not recognized");
    EXPECT_EQ(hangupText(103), "Unable to continue after PIN or PIP");
    EXPECT_EQ(hangupText(99), std::nullopt);
    int known = 0;
    // Counts the codes below 200 that have a text; the table must hold exactly 40 of them.
    for (int code = 0; code < 200; ++code)
        known += hangupText(code).has_value();
    EXPECT_EQ(known, 40);
}

TEST(ModemResponse, PrintableTextAndTextAfterAPrefix)
{
    EXPECT_EQ(printableText("\r"), "");
    EXPECT_EQ(printableText("OK\r"), "OK");
    // Non-printing bytes at either end are dropped, not only the line end.
    EXPECT_EQ(printableText(std::string("\x11+FCON\x7f\r", 8)), "+FCON");
    EXPECT_EQ(textAfter("+FCSI: \"REMOTE 1\"", "+FCSI:"), " \"REMOTE 1\"");
    EXPECT_EQ(textAfter("CONNECT", "+FDCS:"), "");
    // The text after a prefix is cut to 255 characters, so a 400-character +FDIS payload yields
    // 255.
    EXPECT_EQ(textAfter("+FDIS:" + std::string(400, '1'), "+FDIS:").size(), 255u);
}

} // namespace
} // namespace orv
