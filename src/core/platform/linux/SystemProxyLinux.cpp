// The Linux system proxy: what the user's desktop and shell say, read
// directly, so the start never waits on a proxy script or the network.
#include "EnvironmentProxy.h"
#include "GnomeProxy.h"
#include "KdeProxy.h"

namespace orv {

// The desktop's manual proxies come first, as for the browsers of a GNOME
// desktop: they are the choice the user made in the desktop's own network
// settings. The environment answers when the desktop names no proxy (mode
// "none" is every desktop's untouched default, and "auto" needs a proxy
// script), or when there is no GNOME at all. In a KDE session, KDE's manual
// proxies come between the two.
std::unique_ptr<SystemProxySource> createSystemProxySource()
{
    std::vector<std::unique_ptr<SystemProxySource>> sources;
    sources.push_back(std::make_unique<GnomeProxySource>());
    sources.push_back(std::make_unique<KdeProxySource>());
    sources.push_back(std::make_unique<EnvironmentProxySource>());
    return std::make_unique<ProxySourceChain>(std::move(sources));
}

} // namespace orv
