/*
 * Checks SplitCommandLine against a table of command lines and the argument lists they must give,
 * covering blanks and tabs, quoted groups, doubled quotes and backslash runs before a quote.
 */
#include "core/platform/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheWindowsRules)
{
    // Backslashes count only before a quote. In a\\"b c" the two backslashes become one and the
    // quote then opens a group, giving the single argument a\b c.
    const std::pair<std::string, Args> cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b  c", {"a", "b", "c"}},
        {"\ta\tb ", {"a", "b"}},
        {R"("a b" c)", {"a b", "c"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"("")", {""}},
        {R"(a "" b)", {"a", "", "b"}},
        {R"("unterminated group)", {"unterminated group"}},
        {R"(a\b\\c)", {R"(a\b\\c)"}},                 // backslashes alone are literal
        {R"(a\"b)", {R"(a"b)"}},                      // odd count: literal quote
        {R"(a\\"b c")", {R"(a\b c)"}},                 // even count: the quote groups
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"("a""b")", {R"(a"b)"}},                     // "" inside a group
        {R"(C:\Program Files\x)", {R"(C:\Program)", R"(Files\x)"}},
        {R"("C:\Program Files\x\\" next)", {R"(C:\Program Files\x\)", "next"}},
        {R"(-f "/home/me/my file.txt")", {"-f", "/home/me/my file.txt"}},
        {R"(trailing\)", {R"(trailing\)"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SplitCommandLine(text), expected) << text;
}

} // namespace
} // namespace orv
