// libFuzzer target for the proxy strings the program takes from the system:
// a proxy string as the desktop or a copied Windows setting gives it, and
// the proxy variables of the environment, and KDE's kioslaverc. Whatever
// they hold, the readers give parts of the text, the environment and KDE
// give host names and ports only, and the proxy string made from them reads
// back as it was made.
//
// Input: the proxy string, then the values of http_proxy, https_proxy,
// ftp_proxy, all_proxy, no_proxy and of the same names in upper case, then
// a kioslaverc, separated by NUL bytes (which no variable can hold).
#include "FuzzSupport.h"
#include "core/platform/ProxyServer.h"
#include "core/platform/SystemProxy.h"
#include "core/platform/linux/EnvironmentProxy.h"
#include "core/platform/linux/KdeProxy.h"
#include "core/platform/linux/ProxyUrl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace orv;
using fuzz::check;

constexpr std::array<const char*, 10> kVariables{"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "no_proxy",
                                                 "HTTP_PROXY", "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY", "NO_PROXY"};

bool hostName(const std::string& host)
{
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

// A port as the readers give it: empty, or 1 to 65535 in plain decimal.
bool portNumber(const std::string& port)
{
    if (port.empty())
        return true;
    if (port.size() > 5 || port.front() == '0' ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return std::stoi(port) <= 65535;
}

bool namesAProtocol(const std::string& host)
{
    return std::any_of(kProxyProtocolNames.begin(), kProxyProtocolNames.end(),
                       [&](const char* name) { return host.find(name) != std::string::npos; });
}

void checkSplit(std::string_view text, char c)
{
    const auto [left, right] = SplitAt(text, c);
    check(left.find(c) == std::string::npos);
    check(left.size() == text.size() ? right.empty() : left + c + right == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parts = fuzz::fields(fuzz::asText(data, size), '\0');
    std::vector<std::string> fields(parts.begin(), parts.end());
    fields.resize(2 + kVariables.size());
    const std::string kioslaverc = fields.back();
    fields.pop_back();
    const std::string& proxyString = fields[0];

    for (const char c : {':', ';', '=', '/'})
        checkSplit(proxyString, c);
    for (int index = -1; index <= kProxyProtocolCount; ++index) {
        const ProxyAddress a = ParseProxyServer(index, proxyString);
        check(index >= 0 && index < kProxyProtocolCount ? proxyString.find(a.host) != std::string::npos &&
                                                              proxyString.find(a.port) != std::string::npos
                                                        : a.empty());
        check(a.host.find(':') == std::string::npos);
    }

    // Each variable's value as an address; the first five also stand for
    // the proxies of the five protocols.
    ProxyAddresses proxies;
    bool protocolInHost = false;
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const auto url = parseProxyUrl(fields[i]);
        if (!url)
            continue;
        check(hostName(url->host) && portNumber(url->port));
        if (i <= proxies.size()) {
            proxies[i - 1] = {url->host, url->port};
            protocolInHost = protocolInHost || namesAProtocol(url->host);
        }
    }
    // The proxy string of a system source reads back as made, unless a host
    // holds a protocol's name (the reader stops at the first item holding it).
    const std::string made = FormatProxyServer(proxies);
    for (int index = 0; index < kProxyProtocolCount && !protocolInHost; ++index) {
        const ProxyAddress& a = proxies[static_cast<std::size_t>(index)];
        if (!a.host.empty())
            check(ParseProxyServer(index, made) == a);
    }

    EnvironmentProxySource environment([&fields](const std::string& name) {
        const auto at = std::find_if(kVariables.begin(), kVariables.end(), [&](const char* v) { return name == v; });
        check(at != kVariables.end());
        return fields[1 + static_cast<std::size_t>(at - kVariables.begin())];
    });
    std::istringstream kde(kioslaverc);
    for (const SystemProxySettings& system : {environment.read(), readKioslaverc(kde)}) {
        check(system.enabled == !system.proxyServer.empty());
        for (int index = 0; index < kProxyProtocolCount; ++index) {
            const std::string host = SystemProxyHost(system, index);
            check(host.empty() || hostName(host));
            check(portNumber(SystemProxyPort(system, index)));
        }
    }
    return 0;
}
