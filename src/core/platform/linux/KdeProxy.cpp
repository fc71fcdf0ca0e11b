/*
 * Reads KDE's manual proxy settings from the user's kioslaverc. readGroup parses the INI-style
 * file into the keys of one group. withColonPort rewrites KDE's "host port" form into "host:port"
 * for parseProxyUrl. readKioslaverc then fills the protocol slots and formats the proxy string.
 * KdeProxySource::read does this only in a KDE session, and finds the file under XDG_CONFIG_HOME,
 * or HOME/.config when that is unset.
 */
#include "KdeProxy.h"

#include "ProxyUrl.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace orv {

namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    // Example: "  a b\t\r" gives "a b"; a line of only blanks gives "".
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The keys of one group of a KDE configuration file. A key's flags
// ("httpProxy[$e]") are dropped with it; a later line wins, as in KDE.
std::map<std::string, std::string> readGroup(std::istream& in, const std::string& group)
{
    std::map<std::string, std::string> keys;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Any other header ends the group, and a later header with the same name opens it
            // again, so a group split across the file is merged.
            inside = line == "[" + group + "]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inside || equals == std::string::npos)
            continue;
        std::string key = trimmed(line.substr(0, equals));
        // Example: "httpProxy[$e] " is cut at '[' and trimmed to "httpProxy".
        key = trimmed(key.substr(0, key.find('[')));
        keys[key] = trimmed(line.substr(equals + 1));
    }
    return keys;
}

// KDE writes "http://host 8080": the port after a space.
std::string withColonPort(std::string value)
{
    const auto space = value.find_last_of(" \t");
    if (space == std::string::npos)
        return value;
    const std::string port = value.substr(space + 1);
    const std::string rest = trimmed(value.substr(0, space));
    return port.empty() || rest.empty() ? value : rest + ":" + port;
}

} // namespace

KdeProxySource::KdeProxySource()
    : KdeProxySource([](const std::string& name) {
          const char* value = std::getenv(name.c_str());
          return std::string(value ? value : "");
      })
{
}

KdeProxySource::KdeProxySource(Lookup lookup) : m_lookup(std::move(lookup)) {}

bool KdeProxySource::kdeSession(const Lookup& lookup)
{
    std::istringstream desktops(lookup("XDG_CURRENT_DESKTOP"));
    // XDG_CURRENT_DESKTOP is split at colons and each name is compared in lower case, so
    // "ubuntu:KDE" matches. Without a match, any non-empty KDE_FULL_SESSION still counts.
    for (std::string name; std::getline(desktops, name, ':');)
        if (lowered(trimmed(name)) == "kde")
            return true;
    return !lookup("KDE_FULL_SESSION").empty();
}

SystemProxySettings readKioslaverc(std::istream& in)
{
    SystemProxySettings s;
    const auto keys = readGroup(in, "Proxy Settings");
    const auto value = [&keys](const char* key) {
        const auto it = keys.find(key);
        return it == keys.end() ? std::string() : it->second;
    };
    // Any other ProxyType, a missing one included, gives the default settings.
    if (value("ProxyType") != "1")
        return s;

    ProxyAddresses proxies;
    for (const auto& [index, key] : {std::pair{ProxyFtp, "ftpProxy"}, std::pair{ProxyHttp, "httpProxy"},
                                     std::pair{ProxyHttps, "httpsProxy"}, std::pair{ProxySocks, "socksProxy"}}) {
        const auto url = parseProxyUrl(withColonPort(value(key)));
        if (!url)
            continue;
        // The proxy string has one SOCKS server for every protocol.
        ProxyAddress& slot = url->socks || index == ProxySocks ? proxies[ProxySocks] : proxies[index];
        // The SOCKS slot takes a URL with a SOCKS scheme from any key, as well as whatever
        // socksProxy names. A filled slot is kept, so the first key in ftp, http, https, socks
        // order wins.
        if (slot.host.empty())
            slot = {url->host, url->port.empty() && index == ProxySocks ? "1080" : url->port};
    }
    s.proxyServer = FormatProxyServer(proxies);
    s.enabled = !s.proxyServer.empty();
    if (s.enabled) {
        s.bypass = value("NoProxyFor");
        s.source = "desktop";
    }
    return s;
}

SystemProxySettings KdeProxySource::read() const
{
    if (!kdeSession(m_lookup))
        return {};
    std::string config = m_lookup("XDG_CONFIG_HOME");
    // Without XDG_CONFIG_HOME or HOME there is no file to read, so the settings stay empty.
    if (config.empty()) {
        const std::string home = m_lookup("HOME");
        if (home.empty())
            return {};
        config = home + "/.config";
    }
    // A stream that failed to open reads no lines, so a missing kioslaverc gives the default
    // settings.
    std::ifstream in(config + "/kioslaverc");
    return readKioslaverc(in);
}

} // namespace orv
