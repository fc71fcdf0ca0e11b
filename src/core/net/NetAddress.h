#pragma once

#include <string>

namespace orv {

// A server name as typed: a host name, an IPv4 address or an IPv6 address
// (bracketed or not); nothing that could change the URL it goes into.
bool validHostName(const std::string& host);

// The port a text names: 1 to 65535 written in digits only; 0 otherwise.
int portNumber(const std::string& text);

// The host as it goes into a URL: an IPv6 address in brackets.
std::string urlHost(const std::string& host);

// The text with the password of every address in it ("scheme://user:
// password@host") replaced by "****" where it stands, whatever its length
// and whatever else the text holds. An address's authority ends at "/",
// "?", "#", a blank or a control character; its password runs from the
// first ":" to the last "@" in it.
std::string maskAddressPasswords(const std::string& text);

// An address as typed (the scheme may be missing) as it may be shown: its
// password masked the same way.
std::string maskedUrl(const std::string& url);

} // namespace orv
