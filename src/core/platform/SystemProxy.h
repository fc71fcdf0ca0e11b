#pragma once

#include "ProxyServer.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv {

// What the system says about the proxy its programs use, in the form of the
// system proxy string that ParseProxyServer reads, so the readers below
// answer alike whatever the source.
struct SystemProxySettings {
    bool enabled = false;    // traffic goes through a proxy
    std::string proxyServer; // "ftp=h:p;http=h:p;https=h:p;socks=h:p", or "h:p" for all; empty: none
    std::string bypass;      // hosts reached directly, as the source lists them (shown, never used)
    std::string source;      // where it came from ("desktop", "environment"); empty: nowhere
};

// The system proxy readers of the settings defaults.
bool SystemProxyEnabled(const SystemProxySettings& system);
// The host for a protocol index; the "http" one when that is empty.
std::string SystemProxyHost(const SystemProxySettings& system, int index);
// The port for a protocol index; the "http" one when that is empty.
std::string SystemProxyPort(const SystemProxySettings& system, int index);

// One proxy per protocol index, as a system lists them.
using ProxyAddresses = std::array<ProxyAddress, kProxyProtocolCount>;
// The system proxy string of those proxies: the items in the protocol
// table's order, or one "host:port" when ftp, http and https share one proxy
// and there is no SOCKS server. Empty when there is none.
std::string FormatProxyServer(const ProxyAddresses& proxies);

// Where the system keeps its proxy settings. Reading never blocks: no proxy
// script is run and no network is asked.
class SystemProxySource {
public:
    virtual ~SystemProxySource() = default;
    virtual SystemProxySettings read() const = 0;
};

// Asks its sources in turn: the first that names a proxy answers; when none
// does, the last one answers (with what it says besides, e.g. its bypass list).
class ProxySourceChain : public SystemProxySource {
public:
    explicit ProxySourceChain(std::vector<std::unique_ptr<SystemProxySource>> sources);
    SystemProxySettings read() const override;

private:
    std::vector<std::unique_ptr<SystemProxySource>> m_sources;
};

// A variable of the environment; empty when unset.
using EnvironmentLookup = std::function<std::string(const std::string& name)>;

// Whether the user's session bus can be reached without starting one: its
// address is set, or the usual socket $XDG_RUNTIME_DIR/bus exists.
bool sessionBusAvailable(const EnvironmentLookup& lookup);

// This platform's source (on Linux: the desktop's manual proxies, else the
// proxy variables of the environment).
std::unique_ptr<SystemProxySource> createSystemProxySource();
// What that source says now.
SystemProxySettings discoverSystemProxy();

} // namespace orv
