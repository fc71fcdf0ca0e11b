#include "SystemProxy.h"

namespace orv {

bool SystemProxyEnabled(const SystemProxySettings& system) { return system.enabled; }

std::string SystemProxyHost(const SystemProxySettings& system, int index)
{
    if (system.proxyServer.empty())
        return {};
    std::string host = ParseProxyServer(index, system.proxyServer).host;
    if (host.empty())
        host = ParseProxyServer(ProxyHttp, system.proxyServer).host;
    return host;
}

std::string SystemProxyPort(const SystemProxySettings& system, int index)
{
    if (system.proxyServer.empty())
        return {};
    std::string port = ParseProxyServer(index, system.proxyServer).port;
    if (port.empty())
        port = ParseProxyServer(ProxyHttp, system.proxyServer).port;
    return port;
}

std::string FormatProxyServer(const ProxyAddresses& proxies)
{
    const auto text = [](const ProxyAddress& a) { return a.port.empty() ? a.host : a.host + ":" + a.port; };
    const ProxyAddress& http = proxies[ProxyHttp];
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
        answer = source->read();
        if (answer.enabled)
            break;
    }
    return answer;
}

SystemProxySettings discoverSystemProxy() { return createSystemProxySource()->read(); }

} // namespace orv
