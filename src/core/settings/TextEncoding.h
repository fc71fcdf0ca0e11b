#pragma once

// Settings values are bytes. Files written on Linux hold UTF-8; files copied
// from a Windows installation hold Windows-1252 (or UTF-16, read and written
// back as such by ProfileFile). These are the one place that decides what
// text a value shows.

#include <string>
#include <string_view>

namespace orv {

bool isValidUtf8(std::string_view text);

// The text a value shows, as UTF-8: the bytes themselves when they are valid
// UTF-8, else each byte as its Windows-1252 character (the five codes that
// page leaves unassigned become the C1 control of the same value, so every
// byte string shows as a different text).
std::string settingsTextToUtf8(std::string_view bytes);

// Whether two values show the same text: a value the user did not change
// keeps its stored bytes although the dialog hands it back as UTF-8.
bool sameSettingsText(std::string_view a, std::string_view b);

// UTF-16 code units and UTF-8 without loss: an unpaired surrogate becomes
// the three bytes UTF-8 would give its code point, and back.
std::string utf16ToUtf8(std::u16string_view units);
// Text that is not UTF-8 (in that sense) is taken as Windows-1252.
std::u16string utf8ToUtf16(std::string_view bytes);

} // namespace orv
