#pragma once

#include "core/platform/SystemProxy.h"

#include <functional>
#include <string>

namespace orv {

// Values the system provides as defaults for some settings (the proxy the
// desktop uses, the default dial-up entry). The platform fills it in; the
// plain object answers "none" everywhere.
class SystemDefaults {
public:
    virtual ~SystemDefaults() = default;
    // Whether the system routes Internet traffic through a proxy.
    virtual bool proxyEnabled() const { return false; }
    // Proxy host and port for a protocol ("ftp", "http"); empty when none.
    virtual std::string proxyHost(const std::string& /*protocol*/) const { return {}; }
    virtual std::string proxyPort(const std::string& /*protocol*/) const { return {}; }
    virtual std::string defaultDialUpEntry() const { return {}; }
};

// The defaults of a real system: the proxy its discovery found, read through
// the system proxy readers (so their fallbacks apply), and the default
// dial-up entry as a lookup.
class DiscoveredSystemDefaults : public SystemDefaults {
public:
    // The default dial-up entry's name; empty when there is none.
    using EntryLookup = std::function<std::string()>;

    explicit DiscoveredSystemDefaults(SystemProxySettings proxy, EntryLookup defaultDialUpEntry = {});

    bool proxyEnabled() const override;
    std::string proxyHost(const std::string& protocol) const override;
    std::string proxyPort(const std::string& protocol) const override;
    std::string defaultDialUpEntry() const override;

    const SystemProxySettings& proxy() const { return m_proxy; }

private:
    SystemProxySettings m_proxy;
    EntryLookup m_defaultDialUpEntry;
};

// The running system's defaults: the proxy discovered now, the default
// dial-up entry asked of the system's dial-up service when first needed
// (once; without the service it is empty at once).
DiscoveredSystemDefaults discoverSystemDefaults();

} // namespace orv
