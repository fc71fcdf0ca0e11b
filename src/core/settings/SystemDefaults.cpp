/*
 * Supplies the running system's defaults: the proxy found by discovery, and a lazily asked default
 * dial-up entry. Host and port queries turn the protocol name into an index first. A protocol that
 * maps to a negative index yields an empty string without reading the proxy settings.
 */
#include "SystemDefaults.h"

#include "core/platform/DialUpBackend.h"

#include <memory>
#include <optional>

namespace orv {

DiscoveredSystemDefaults::DiscoveredSystemDefaults(SystemProxySettings proxy, EntryLookup defaultDialUpEntry)
    : m_proxy(std::move(proxy)), m_defaultDialUpEntry(std::move(defaultDialUpEntry))
{
}

bool DiscoveredSystemDefaults::proxyEnabled() const { return SystemProxyEnabled(m_proxy); }

std::string DiscoveredSystemDefaults::proxyHost(const std::string& protocol) const
{
    const int index = ProxyProtocolIndex(protocol);
    return index < 0 ? std::string() : SystemProxyHost(m_proxy, index);
}

std::string DiscoveredSystemDefaults::proxyPort(const std::string& protocol) const
{
    const int index = ProxyProtocolIndex(protocol);
    return index < 0 ? std::string() : SystemProxyPort(m_proxy, index);
}

std::string DiscoveredSystemDefaults::defaultDialUpEntry() const
{
    return m_defaultDialUpEntry ? m_defaultDialUpEntry() : std::string();
}

DiscoveredSystemDefaults discoverSystemDefaults()
{
    // Only a settings load without a stored entry asks, so the service is
    // not contacted on every start.
    auto known = std::make_shared<std::optional<std::string>>();
    // The shared optional lets every copy of the lambda share one answer. The first call asks the
    // dial-up service, and later calls return the stored string, even an empty one.
    return DiscoveredSystemDefaults(discoverSystemProxy(), [known] {
        if (!*known)
            *known = systemDefaultDialUpEntry();
        return **known;
    });
}

} // namespace orv
