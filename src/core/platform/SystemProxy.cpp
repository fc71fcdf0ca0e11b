/*
 * Turns system proxy settings into per-protocol values and back. Host and port lookups parse the
 * stored proxy string and fall back to the http entry. FormatProxyServer builds that string from
 * per-protocol addresses. ProxySourceChain asks several sources in order.
 */
#include "SystemProxy.h"

namespace orv {

bool SystemProxyEnabled(const SystemProxySettings& system) { return system.enabled; }

namespace {

// One part of the protocol's proxy, or of the "http" one when that part is empty.
std::string partOrHttp(const SystemProxySettings& system, int index, std::string ProxyAddress::*part)
{
    if (system.proxyServer.empty())
        return {};
    // The member pointer picks host or port, so one parse path serves both lookups.
    std::string value = ParseProxyServer(index, system.proxyServer).*part;
    if (value.empty())
        value = ParseProxyServer(ProxyHttp, system.proxyServer).*part;
    return value;
}

} // namespace

std::string SystemProxyHost(const SystemProxySettings& system, int index)
{
    return partOrHttp(system, index, &ProxyAddress::host);
}

std::string SystemProxyPort(const SystemProxySettings& system, int index)
{
    return partOrHttp(system, index, &ProxyAddress::port);
}

std::string FormatProxyServer(const ProxyAddresses& proxies)
{
    const auto text = [](const ProxyAddress& a) { return a.port.empty() ? a.host : a.host + ":" + a.port; };
    const ProxyAddress& http = proxies[ProxyHttp];
    // The short "host:port" form is used only when http has a host, ftp and https equal it, and
    // gopher and socks have no host.
    if (!http.host.empty() && proxies[ProxyFtp] == http && proxies[ProxyHttps] == http &&
        proxies[ProxyGopher].host.empty() && proxies[ProxySocks].host.empty())
        return text(http);
    std::string out;
    for (int i = 0; i < kProxyProtocolCount; ++i) {
        const ProxyAddress& a = proxies[static_cast<std::size_t>(i)];
        if (a.host.empty())
            continue;
        if (!out.empty())
            out += ';';
        // For example, one entry with host h and port 80 gives its protocol name followed by
        // "=h:80"; empty ports drop the ":".
        out += std::string(kProxyProtocolNames[static_cast<std::size_t>(i)]) + "=" + text(a);
    }
    return out;
}

ProxySourceChain::ProxySourceChain(std::vector<std::unique_ptr<SystemProxySource>> sources)
    : m_sources(std::move(sources))
{
}

SystemProxySettings ProxySourceChain::read() const
{
    SystemProxySettings answer;
    for (const auto& source : m_sources) {
        // Each source overwrites the answer, so when none is enabled the last one's answer stands;
        // an empty chain gives the disabled default.
        answer = source->read();
        if (answer.enabled)
            break;
    }
    return answer;
}

// A new source is made for each call.
SystemProxySettings discoverSystemProxy() { return createSystemProxySource()->read(); }

} // namespace orv
