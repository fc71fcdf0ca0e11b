/*
 * Parses the system's proxy string. ParseProxyServer picks the item for one protocol, dropScheme
 * strips a leading scheme, and hostAndPort splits what remains at the first colon with SplitAt.
 */
#include "ProxyServer.h"

namespace orv {

namespace {

// "scheme://host:port": everything up to and including the first "/", then up
// to and including the next one.
std::string dropScheme(std::string_view text)
{
    if (text.find("://") == std::string_view::npos)
        return std::string(text);
    return SplitAt(SplitAt(text, '/').second, '/').second;
}

ProxyAddress hostAndPort(std::string_view text)
{
    // Without a colon the whole text is the host and the port is empty.
    auto [host, port] = SplitAt(text, ':');
    return {std::move(host), std::move(port)};
}

} // namespace

int ProxyProtocolIndex(std::string_view name)
{
    for (int i = 0; i < kProxyProtocolCount; ++i) {
        if (name == kProxyProtocolNames[static_cast<std::size_t>(i)])
            return i;
    }
    return -1;
}

std::pair<std::string, std::string> SplitAt(std::string_view text, char c)
{
    const auto at = text.find(c);
    if (at == std::string_view::npos)
        return {std::string(text), std::string()};
    return {std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

ProxyAddress ParseProxyServer(int index, std::string_view text)
{
    if (index < 0 || index >= kProxyProtocolCount)
        return {};
    if (text.find('=') == std::string_view::npos)
        return hostAndPort(dropScheme(text));

    const std::string_view name = kProxyProtocolNames[static_cast<std::size_t>(index)];
    std::string item;
    std::string rest(text);
    for (;;) {
        // The name is matched as a substring, so a search for "http" also matches an "https" item.
        // When no item matches, the loop ends on the last item.
        const bool last = rest.find(';') == std::string::npos;
        auto [left, right] = SplitAt(rest, ';');
        item = std::move(left);
        rest = std::move(right);
        if (last || item.find(name) != std::string::npos)
            break;
    }
    // A trailing ";" makes the last item empty, so "ftp=a:1;" gives nothing for http.
    if (item.empty())
        return {};
    const auto [itemName, value] = SplitAt(item, '=');
    if (itemName == "socks")
        return hostAndPort(value);
    return hostAndPort(dropScheme(value));
}

} // namespace orv
