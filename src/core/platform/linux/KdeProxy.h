#pragma once

#include "EnvironmentProxy.h"

#include <istream>
#include <string>

namespace orv {

// The proxies a kioslaverc names, whatever the session (see below).
SystemProxySettings readKioslaverc(std::istream& in);

// KDE's proxy settings, read from the user's "kioslaverc" (group "Proxy
// Settings") when KDE is the session: only ProxyType 1 (manual) names
// proxies; the others (none, a proxy script, the environment's variables)
// name none, and the environment answers. httpProxy, httpsProxy, ftpProxy
// and socksProxy are each "scheme://host port" (KDE's own form) or
// "scheme://host:port"; user names and passwords in them are dropped.
// NoProxyFor is the bypass list.
class KdeProxySource : public SystemProxySource {
public:
    using Lookup = EnvironmentProxySource::Lookup;

    KdeProxySource(); // the process's environment
    explicit KdeProxySource(Lookup lookup);

    SystemProxySettings read() const override;

    // Whether the session is KDE's: "KDE" among the names of
    // XDG_CURRENT_DESKTOP, or KDE_FULL_SESSION set.
    static bool kdeSession(const Lookup& lookup);

private:
    Lookup m_lookup;
};

} // namespace orv
