/*
 * Turns the connection page's network settings into the FTP client's connection settings. Any type
 * but proxy/firewall gives the default direct connection. Otherwise the proxy type picks a
 * connection type and SOCKS level from a table, and the server, port and credential fields are
 * copied across.
 */
#include "FtpConnection.h"

#include "core/settings/Settings.h"

#include <iterator>

namespace orv {

FtpConnectionSettings ftpConnectionFromSettings(const NetSettings& net)
{
    FtpConnectionSettings c; // direct, no proxy
    constexpr int kProxyFirewall = 1;
    if (net.type != kProxyFirewall)
        return c;
    // The items of the server type list, in order.
    static constexpr struct {
        FtpConnectionType type;
        const char* level;
    } kTypes[] = {
        {FtpConnectionType::Direct, ""},    {FtpConnectionType::Proxy, ""},  {FtpConnectionType::Socks4, "4"},
        {FtpConnectionType::Socks4A, "4A"}, {FtpConnectionType::Socks5, "5"},
    };
    // An index outside the table keeps Direct and an empty level, though the server fields below
    // are still copied.
    if (net.proxyType >= 0 && net.proxyType < static_cast<int>(std::size(kTypes))) {
        c.connectionType = kTypes[net.proxyType].type;
        c.socksLevel = kTypes[net.proxyType].level;
    }
    c.proxyServer = net.proxyServer;
    c.socksServer = net.socksServer;
    c.socksPort = net.socksPort;
    if (net.socksIdent) {
        c.socksAuthentication = true;
        c.socksUsercode = net.socksUser;
        c.socksPassword = net.socksPassword;
    }
    return c;
}

} // namespace orv
