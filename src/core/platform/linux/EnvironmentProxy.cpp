/*
 * Builds proxy settings from environment variables, read through a lookup function so that tests
 * can supply their own. no_proxy is read first, and a value made only of stars and blanks ends the
 * read with no proxies at all. Otherwise ftp, http and https each use their own variable, or
 * all_proxy when theirs names no usable URL. The parsed URLs fill one slot per protocol, or the
 * shared SOCKS slot, and the slots are formatted into a single proxy string.
 */
#include "EnvironmentProxy.h"

#include "ProxyUrl.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

namespace orv {

// The default lookup reads the process environment; an unset variable gives an empty string, which
// read() treats like a blank one.
EnvironmentProxySource::EnvironmentProxySource()
    : EnvironmentProxySource([](const std::string& name) {
          const char* value = std::getenv(name.c_str());
          return std::string(value ? value : "");
      })
{
}

EnvironmentProxySource::EnvironmentProxySource(Lookup lookup) : m_lookup(std::move(lookup)) {}

SystemProxySettings EnvironmentProxySource::read() const
{
    const auto blank = [](const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; };
    // The lower-case name is tried first and the upper-case one only when it is blank, so
    // "http_proxy" wins over "HTTP_PROXY". A value of only spaces and tabs comes back empty.
    const auto variable = [this, &blank](std::string name) {
        std::string value = m_lookup(name);
        if (blank(value)) {
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            value = m_lookup(name);
        }
        return blank(value) ? std::string() : value;
    };

    SystemProxySettings s;
    s.bypass = variable("no_proxy");
    // Example: a no_proxy of "*" or " * " holds nothing but stars and blanks, so it means
    // everything goes direct. The empty() test keeps an unset no_proxy from matching as well.
    if (s.bypass.find_first_not_of(" \t*") == std::string::npos && !s.bypass.empty()) {
        s.source = "environment";
        return s;
    }

    ProxyAddresses proxies;
    const auto all = parseProxyUrl(variable("all_proxy"));
    for (const auto& [index, name] :
         {std::pair{ProxyFtp, "ftp_proxy"}, std::pair{ProxyHttp, "http_proxy"}, std::pair{ProxyHttps, "https_proxy"}}) {
        auto url = parseProxyUrl(variable(name));
        if (!url)
            url = all;
        if (!url)
            continue;
        // The proxy string has one SOCKS server for every protocol.
        ProxyAddress& slot = url->socks ? proxies[ProxySocks] : proxies[static_cast<std::size_t>(index)];
        // The first URL to reach a slot keeps it, so when several variables name SOCKS servers,
        // the ftp one, which is tried first, wins.
        if (slot.host.empty())
            slot = {url->host, url->port};
    }
    s.proxyServer = FormatProxyServer(proxies);
    s.enabled = !s.proxyServer.empty();
    if (s.enabled || !s.bypass.empty())
        s.source = "environment";
    return s;
}

} // namespace orv
