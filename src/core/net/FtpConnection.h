#pragma once

#include <string>

namespace orv {

struct NetSettings;

// How the FTP client reaches its server, as the proxy sheet of the
// connection page sets it ("Proxy" is a classic FTP proxy: we log in to it
// as "user@host" and it relays the session).
enum class FtpConnectionType { Direct, Proxy, Socks4, Socks4A, Socks5 };

// The FTP client's connection settings; the FTP trial copies them.
struct FtpConnectionSettings {
    FtpConnectionType connectionType = FtpConnectionType::Direct;
    std::string proxyServer;
    std::string socksServer;
    std::string socksPort;
    // "4", "4A" or "5" for the SOCKS types, empty otherwise.
    std::string socksLevel;
    bool socksAuthentication = false;
    std::string socksUsercode;
    std::string socksPassword;

    bool operator==(const FtpConnectionSettings&) const = default;
};

// What the connection page makes of its settings: the proxy or SOCKS server
// for the proxy/firewall type, a direct connection (all fields empty) for
// the modem and the local network.
FtpConnectionSettings ftpConnectionFromSettings(const NetSettings& net);

} // namespace orv
