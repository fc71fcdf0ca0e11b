#pragma once

#include <string>

namespace orv {

// The text with the password of every address in it ("scheme://user:
// password@host") replaced by "****" where it stands, whatever its length
// and whatever else the text holds. An address's authority ends at "/",
// "?", "#", a blank or a control character; its password runs from the
// first ":" to the last "@" in it.
std::string maskAddressPasswords(const std::string& text);

// An address as typed (the scheme may be missing) as it may be shown or
// logged ("rtsp://user:password@host/"): its password masked the same way.
std::string maskedUrl(const std::string& url);

// The address holds a password (a settings file keeping it is written
// owner-only).
bool urlHoldsPassword(const std::string& url);

} // namespace orv
