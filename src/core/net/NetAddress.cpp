/*
 * Checks and formats what the user types for a server. validHostName accepts only characters a
 * host name or IP address uses, and portNumber turns digits into a port. urlHost brackets IPv6
 * addresses so their colons do not read as a port separator.
 */
#include "NetAddress.h"

#include <algorithm>
#include <cctype>

namespace orv {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

bool validHostName(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    // Names and IPv4 addresses, or an IPv6 address.
    const bool ipv6 = host.find(':') != std::string::npos;
    return std::all_of(host.begin(), host.end(), [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return std::isalnum(u) || c == '-' || c == '.' || c == '_' || (ipv6 && (c == ':' || c == '[' || c == ']'));
    });
}

int portNumber(const std::string& text)
{
    // Five digits at most keeps std::stoi in range; "99999" and "0" then give 0.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDigit))
        return 0;
    const int port = std::stoi(text);
    return port >= 1 && port <= 65535 ? port : 0;
}

std::string urlHost(const std::string& host)
{
    if (host.find(':') != std::string::npos && host.front() != '[')
        return "[" + host + "]";
    return host;
}

} // namespace orv
