#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace orv {

// Protocols of a per-protocol proxy string ("ftp=h:p;http=h:p;..."), by
// index. The order is that of the string the system writes: "http" comes
// before "https", so a search for "http" stops at the plain item first.
enum ProxyProtocol : int { ProxyFtp = 0, ProxyGopher = 1, ProxyHttp = 2, ProxyHttps = 3, ProxySocks = 4 };
inline constexpr int kProxyProtocolCount = 5;
inline constexpr std::array<const char*, kProxyProtocolCount> kProxyProtocolNames{"ftp", "gopher", "http", "https",
                                                                                  "socks"};
// The index of a protocol name, -1 when it is none of the table's.
int ProxyProtocolIndex(std::string_view name);

struct ProxyAddress {
    std::string host;
    std::string port;
    bool empty() const { return host.empty() && port.empty(); }
    friend bool operator==(const ProxyAddress&, const ProxyAddress&) = default;
};

// left = text before the first c, right = text after it; without c the whole
// text is left and right is empty.
std::pair<std::string, std::string> SplitAt(std::string_view text, char c);

// Host and port for a protocol (by index) out of a system proxy string: one
// "[scheme://]host:port" for every protocol, or "name=value" items separated
// by ";". The first item whose text contains the protocol's name is taken,
// else the last item; a "socks" item's value is "host:port", other values may
// carry a scheme. Names compare case-sensitively. An index outside the table
// gives nothing.
ProxyAddress ParseProxyServer(int index, std::string_view text);

} // namespace orv
