#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Reading the modem's text responses.

// The bytes 32 to 126 of a line: what is left of a response once its line
// ends and control bytes are gone.
std::string printableText(std::string_view line);

// The digits of field k (from 1) of a comma-separated response; what comes
// before the first comma is part of field 1 ("+FPTS:1,0" gives "1").
// Empty when the response has fewer fields.
std::string responseField(std::string_view response, int k);

// A field's digits as a number; nothing for an empty field. Absurdly long
// numbers saturate instead of overflowing.
std::optional<int> fieldNumber(std::string_view digits);

// Whether a +FCLASS=? answer (e.g. "0,1,2,2.0") lists the service class.
bool offersClass(std::string_view response, std::string_view wanted);

// A "+FHNG:" report in a line: its digits (empty when there are none), or
// nothing when the line holds no report.
std::optional<std::string> hangupDigits(std::string_view line);

// The text after a response's prefix (e.g. "+FCSI:"), at most 255 characters;
// empty when the prefix is missing.
std::string textAfter(std::string_view response, std::string_view prefix);

} // namespace orv
