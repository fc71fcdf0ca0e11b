/*
 * Parses a proxy setting string into a host, a decimal port and whether it is a SOCKS proxy. The
 * text is trimmed, an optional scheme is lowercased and removed, everything from the first "/",
 * "?" or "#" is cut, and any credentials up to the last "@" are dropped before the rest splits
 * into host and port.
 */
#include "ProxyUrl.h"

#include "core/platform/ProxyServer.h"

#include <algorithm>
#include <cctype>

namespace orv {

namespace {

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool hostNameChar(char c)
{
    // The cast keeps bytes above 127 from reaching isalnum as negative values.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

std::string defaultPort(const std::string& scheme)
{
    if (scheme == "http")
        return "80";
    if (scheme == "https")
        return "443";
    if (scheme.starts_with("socks"))
        return "1080";
    // An unknown or missing scheme implies no port, so the result's port stays empty.
    return {};
}

} // namespace

std::optional<ProxyUrl> parseProxyUrl(std::string_view text)
{
    text = trimmed(text);
    std::string scheme;
    if (const auto at = text.find("://"); at != std::string_view::npos) {
        scheme = std::string(text.substr(0, at));
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        text.remove_prefix(at + 3);
    }
    // The authority ends at the path, the query or the fragment.
    text = text.substr(0, text.find_first_of("/?#"));
    // The password may itself hold an "@": the host follows the last one.
    if (const auto at = text.rfind('@'); at != std::string_view::npos)
        text.remove_prefix(at + 1);

    auto [host, port] = SplitAt(text, ':');
    if (host.empty() || !std::all_of(host.begin(), host.end(), hostNameChar))
        return std::nullopt;
    if (port.empty()) {
        port = defaultPort(scheme);
    } else {
        // Five digits at most, so stoi cannot overflow; "99999" passes here and then fails the
        // range check.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return std::nullopt;
        const int number = std::stoi(port);
        if (number < 1 || number > 65535)
            return std::nullopt;
        // Normalized through the number, so "080" becomes "80".
        port = std::to_string(number);
    }
    // Without a scheme the proxy is never SOCKS.
    return ProxyUrl{std::move(host), std::move(port), scheme.starts_with("socks")};
}

} // namespace orv
