#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orv {

// A proxy as the environment or a desktop names it.
struct ProxyUrl {
    std::string host;
    std::string port; // decimal, empty when neither given nor implied by the scheme
    bool socks = false;
};

// Reads "[scheme://][user[:password]@]host[:port][/...]". The user name and
// password are dropped: they never reach a settings field. Without a port,
// the scheme's own is taken (http 80, https 443, socks* 1080). Nothing when
// no usable host is named: empty, an IPv6 literal (the proxy string splits
// at the first ":"), characters no host name has, or a port outside 1..65535.
std::optional<ProxyUrl> parseProxyUrl(std::string_view text);

} // namespace orv
