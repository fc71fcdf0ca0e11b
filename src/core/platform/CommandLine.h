#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orv {

// Splits a parameter text into arguments by the Windows command-line rules,
// so texts written for the scanner on either system mean the same: blanks
// separate arguments outside double quotes; 2n backslashes before a quote
// give n backslashes and the quote opens or closes a group; 2n+1 give n
// backslashes and a literal quote; "" inside a group is a literal quote;
// other backslashes are literal.
std::vector<std::string> SplitCommandLine(std::string_view text);

} // namespace orv
