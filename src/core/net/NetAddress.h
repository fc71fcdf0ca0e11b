#pragma once

// The password masking lives with the settings, which need it too.
#include "core/settings/UrlPassword.h"

#include <string>

namespace orv {

// A server name as typed: a host name, an IPv4 address or an IPv6 address
// (bracketed or not); nothing that could change the URL it goes into.
bool validHostName(const std::string& host);

// The port a text names: 1 to 65535 written in digits only; 0 otherwise.
int portNumber(const std::string& text);

// The host as it goes into a URL: an IPv6 address in brackets.
std::string urlHost(const std::string& host);

} // namespace orv
